import { colors } from '../../core/frame/tokens';
import { Card } from '../../core/ui/Card';
import { EngineText } from '../../core/ui/Bidi';
import type { TradeState } from './model';

export interface LiveTabProps {
  state: TradeState;
}

/**
 * The live watch tab: the price chart on the left and the signal stream beside it. The chart slot
 * follows the symbol the desk was asked to focus (`chartSymbol`).
 */
export function LiveTab({ state }: LiveTabProps) {
  const count = state.signals?.signals?.length ?? 0;
  return (
    <div data-testid="live-tab" style={{ display: 'flex', gap: 12, minHeight: 520 }}>
      <Card data-testid="chart-slot" data-symbol={state.chartSymbol ?? ''} style={{ flex: 1, display: 'flex', alignItems: 'center', justifyContent: 'center', color: colors.text5, fontSize: 12.5 }}>
        {state.chartSymbol ? (
          <span>
            K 线：<EngineText>{state.chartSymbol}</EngineText>
          </span>
        ) : (
          <span>K 线</span>
        )}
      </Card>
      <Card data-testid="stream-slot" style={{ width: 340, flex: 'none', color: colors.text5, fontSize: 12.5 }}>
        <div style={{ color: colors.text2, fontWeight: 600, fontSize: 13, marginBottom: 8 }}>信号流</div>
        <span className="tnum">{`最近 ${count} 条`}</span>
      </Card>
    </div>
  );
}
