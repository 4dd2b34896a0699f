import { StatusDot } from '../ui/StatusDot';
import { Chip } from './Chip';
import { colors } from './tokens';

export interface StatusChipProps {
  /** The engine's `healthy` when its health record is live; absent (read-only mode) otherwise. */
  healthy?: boolean | null;
  onClick?: () => void;
}

/** The engine status chip placed in page headers. */
export function StatusChip({ healthy, onClick }: StatusChipProps) {
  const known = typeof healthy === 'boolean';
  const [label, tip, dot] = !known
    ? ['只读模式', '独立只读模式：未接入实时引擎', colors.text4]
    : healthy
      ? ['双引擎在线', '数据链路与预警引擎均正常', colors.ok]
      : ['有异常', '存在异常，点击查看详情', colors.warn];
  return (
    <Chip title={tip} testId="status-chip" onClick={onClick}>
      <StatusDot color={dot} live={healthy === true} size={6} />
      <span>{label}</span>
    </Chip>
  );
}
