import type { ChainState } from '../records';
import { stageSegments } from './chain';

export interface StageBarProps {
  /** A chain state (read through `readChainState`); only `phase`, `stage` and `chain_len` are used. */
  chain: Pick<ChainState, 'phase' | 'stage' | 'chain_len'> | null | undefined;
}

/** One 22 × 4 px segment per stage: met in `ok` (`primary` once fired), the last met one outlined. */
export function StageBar({ chain }: StageBarProps) {
  const segments = stageSegments(chain);
  return (
    <span data-testid="stage-bar" style={{ display: 'inline-flex', alignItems: 'center', gap: 4, flex: 'none' }}>
      {segments.map((s) => (
        <span
          key={s.index}
          title={s.title}
          data-met={s.met ? 'true' : 'false'}
          data-outline={s.outline ? 'true' : 'false'}
          style={{
            display: 'inline-block',
            width: 22,
            height: 4,
            borderRadius: 2,
            background: s.color,
            outline: s.outline ? '1px solid rgba(76,125,255,0.333)' : 'none',
            outlineOffset: s.outline ? 1 : 0,
          }}
        />
      ))}
    </span>
  );
}
