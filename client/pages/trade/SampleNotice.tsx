import { colors } from '../../core/frame/tokens';

export const SAMPLE_NOTICE = '引擎没有回包，下面是内置的样例数据，不是你的账户：平仓、加仓、改线、锁仓都不会发送。';

/** The mark of a sample snapshot: what is shown is not the engine's, and nothing is sent from it. */
export function SampleNotice() {
  return (
    <div
      role="note"
      data-testid="sample-notice"
      style={{ marginTop: 10, padding: '7px 10px', borderRadius: 8, fontSize: 12, lineHeight: 1.6, color: colors.warn, background: 'rgba(245,165,36,0.08)', border: '1px dashed rgba(245,165,36,0.35)' }}
    >
      {SAMPLE_NOTICE}
    </div>
  );
}
