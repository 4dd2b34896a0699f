/** The sections "交易" and "提醒": the engine-stored preferences being edited. */
import type { ReactNode } from 'react';
import { Button } from '../../core/ui';
import { colors } from '../../core/frame/tokens';
import type { AlertLevel, BadgeMode, PreferenceState, QuietAllow } from '../../core/prefs';
import type { User } from '../../core/records';
import { B, Chip, Field, LabelRow, Note, Seg, SettingRow, SettingsCard, Switch, Text } from './controls';
import type { SettingsModel, SettingsState } from './model';
import {
  AMOUNT_PRESETS,
  amountPlaceholder,
  footerParts,
  grouped,
  levelLocked,
  PCT_PRESETS,
  pctPlaceholder,
  presetLabel,
  toggleLevel,
  wholePct,
} from './settings';

export const PREFS_UNREAD = '没读到引擎上的设置，下面是默认值 —— 可能不是你设过的那份。';

function Waiting({ store, section }: { store: PreferenceState; section: 'trade' | 'alert' }) {
  if (store.failed && section === 'alert') {
    return (
      <div data-testid="prefs-warning" role="alert" style={{ padding: '10px 14px', borderRadius: 10, background: 'rgba(245,165,36,0.1)', border: '1px solid rgba(245,165,36,0.35)', color: colors.warn, fontSize: 12.5 }}>
        {PREFS_UNREAD}
      </div>
    );
  }
  return (
    <div data-testid="prefs-waiting" style={{ padding: 24, textAlign: 'center', color: colors.text4, fontSize: 12.5 }}>
      {store.failed ? '没读到引擎上的设置 —— 读到之前这里不能改' : '正在读取引擎上的设置…'}
    </div>
  );
}

/* ------------------------------------------------------------------ 交易 */

export interface TradeSectionProps {
  model: SettingsModel;
  s: SettingsState;
  store: PreferenceState;
  dirty: boolean;
  user: User | null;
  canCapital: boolean;
  /** The own-book capital dialog, when open. */
  capitalDialog?: ReactNode;
}

function bookOf(user: User | null): { equity: number | null; initial: number | null } | null {
  const b: unknown = (user as Record<string, unknown> | null)?.book;
  if (b === null || typeof b !== 'object' || Array.isArray(b)) return null;
  const r = b as Record<string, unknown>;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return { equity: n(r.equity), initial: n(r.initial_cash) };
}

export function TradeSection({ model, s, store, dirty, user, canCapital, capitalDialog }: TradeSectionProps) {
  if (!s.edited) return <Waiting store={store} section="trade" />;
  const t = s.trading;
  const footer = footerParts(t);
  const book = bookOf(user);
  return (
    <>
      <SettingsCard title="单笔开仓金额" testId="card-amount">
        <Text>
          每次信号<B>最多</B>花多少权利金买期权。 买权的最大亏损就是权利金，所以这一项同时就是「单笔最多亏多少」。 改它只影响<B>下一笔</B>开多大 —— 已有持仓、历史成交都不动。
        </Text>
        <SettingRow title="金额" desc={t?.enabled ? '留空 = 跟随 config/trading.yaml 里的配置数' : '引擎没有接账本（只读模式），改了也不会生效'} testId="row-amount">
          <Field
            aria-label="单笔开仓金额"
            inputMode="numeric"
            width={170}
            value={s.amountText}
            placeholder={amountPlaceholder(t)}
            onChange={(e) => model.typeAmount(e.target.value)}
          />
          <span style={{ color: colors.text3, fontSize: 12.5 }}>元</span>
        </SettingRow>
        <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap', justifyContent: 'flex-end', paddingBottom: 4 }}>
          {AMOUNT_PRESETS.map((a) => (
            <Chip key={a} on={s.edited?.order_amount === a} onClick={() => model.setAmount(a)}>
              {presetLabel(a)}
            </Chip>
          ))}
          <Chip dashed on={s.edited.order_amount === null} onClick={() => model.setAmount(null)}>
            跟随配置
          </Chip>
        </div>
        <SettingRow title="总上限" desc="全部持仓的权利金合计 ≤ 权益 × 这个比例。单笔金额是「这一把押多大」，这一项是「最多同时押多少」" testId="row-pct">
          <Field aria-label="总上限" inputMode="numeric" width={120} value={s.pctText} placeholder={pctPlaceholder(t)} onChange={(e) => model.typePct(e.target.value)} />
          <span style={{ color: colors.text3, fontSize: 12.5 }}>%</span>
        </SettingRow>
        <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap', justifyContent: 'flex-end', paddingBottom: 4 }}>
          {PCT_PRESETS.map((p) => (
            <Chip key={p} on={s.edited?.max_total_premium_pct != null && Math.round(s.edited.max_total_premium_pct * 100) === p} onClick={() => model.setPct(p)}>
              {`${p}%`}
            </Chip>
          ))}
        </div>
        <div data-testid="amount-footer" style={{ marginTop: 10, paddingTop: 10, borderTop: `1px solid ${colors.line}`, fontSize: 12.5, color: colors.text3 }}>
          当前生效：<span className="tnum" style={{ color: colors.text1 }}>{footer.amount}</span>
          {footer.source}
          {dirty && <span style={{ color: colors.warn }}> · 改动还没保存</span>}
        </div>
      </SettingsCard>

      <SettingsCard title="还有几道闸会压这个数" testId="card-gates">
        <Text>
          <B>总权利金上限</B>：全部持仓的<B>买入成本</B>合计 ≤ 权益 × {wholePct(t?.max_total_premium_pct ?? null)}%。 已投 ¥{grouped(t?.premium_used ?? 0)}，
          <B>还能开 ¥{grouped(t?.room ?? 0)}</B>。余量不足时这一笔会被压小，不是配置没生效。
        </Text>
        <Text style={{ color: colors.text4, fontSize: 11.5, marginBottom: 8 }}>
          卡的是<B>成本</B>不是市值：浮亏时权益下跌，这个上限会跟着缩， 于是「已投」看起来超过上限 —— 那是浮亏，不是记账错。
        </Text>
        <Text style={{ marginBottom: 8 }}>
          <B>流动性冲击</B>：单笔 ≤ 该合约当日成交额 × 15%，纸浆、螺纹这类冷门链会被自动缩量。
        </Text>
        <Text>
          <B>实付下限</B>：缩量之后实付不到目标的 {wholePct(t?.min_fill_ratio ?? null)}% 就整单不开（那种单子平仓滑点就吃光权利金，还要照付手续费）。
        </Text>
      </SettingsCard>

      {canCapital && (
        <SettingsCard title="我的账本本金" testId="card-capital">
          <Text>
            改这个数 = 你自己这本账<B>清零重开</B>：持仓、流水、权益曲线一起清空，只留一行汇总。 上面的「单笔开仓金额」按权益算，换了本金，下一笔押多少也会跟着变。
          </Text>
          <div style={{ display: 'flex', alignItems: 'flex-end', gap: 12, marginTop: 6 }}>
            <div style={{ flex: 1 }}>
              <LabelRow label="当前权益">{book ? (book.equity != null ? `¥${grouped(book.equity)}` : '--') : '未开通'}</LabelRow>
              <LabelRow label="初始本金">{book?.initial ? `¥${grouped(book.initial)}` : '跟随配置文件'}</LabelRow>
            </div>
            <Button onClick={() => model.openCapital()}>改本金</Button>
          </div>
          {s.capitalOk && <Note tone="ok">{s.capitalOk}</Note>}
          {capitalDialog}
        </SettingsCard>
      )}
    </>
  );
}

/* ------------------------------------------------------------------ 提醒 */

const LEVELS: { value: AlertLevel; label: string }[] = [
  { value: 'high', label: '高' },
  { value: 'normal', label: '常规' },
  { value: 'low', label: '低' },
];

export function AlertSection({ model, s, store }: { model: SettingsModel; s: SettingsState; store: PreferenceState }) {
  const p = s.edited;
  if (!p) return <Waiting store={store} section="alert" />;
  const q = p.quiet_hours;
  return (
    <>
      <SettingsCard title="未读算哪些" testId="card-unread">
        <Text>角标、预警列表头、铃铛用的是同一个数 —— 这里改了，三处一起变。</Text>
        <SettingRow title="范围" desc={p.alert_scope === 'watched' ? '引擎此刻在盯的那些' : '所有品种都算进未读'}>
          <Seg
            label="范围"
            value={p.alert_scope}
            options={[
              { value: 'all', label: '全部预警' },
              { value: 'watched', label: '只看重点品种' },
            ]}
            onChange={(v) => model.edit({ alert_scope: v })}
          />
        </SettingRow>
        <SettingRow title="提醒档位" desc="不选中的档位不计入未读。至少留一个 —— 全关掉和引擎没在工作长得一样。" testId="row-levels">
          {LEVELS.map((l) => (
            <Chip
              key={l.value}
              on={p.alert_levels.includes(l.value)}
              disabled={levelLocked(p.alert_levels, l.value)}
              onClick={() => model.edit({ alert_levels: toggleLevel(p.alert_levels, l.value) })}
            >
              {l.label}
            </Chip>
          ))}
        </SettingRow>
      </SettingsCard>

      <SettingsCard title="角标" testId="card-badge">
        <Text>角标在手机底栏上。这项设在这里也生效 —— 两边读的是同一份设置。</Text>
        <SettingRow title="显示方式" desc="不想被数字追着就换成圆点；关掉之后只有预警中心里能看到">
          <Seg<BadgeMode>
            label="显示方式"
            value={p.badge_mode}
            options={[
              { value: 'unread', label: '显示条数' },
              { value: 'dot', label: '只显示圆点' },
              { value: 'off', label: '不显示' },
            ]}
            onChange={(v) => model.edit({ badge_mode: v })}
          />
        </SettingRow>
      </SettingsCard>

      <SettingsCard title="静默时段" testId="card-quiet">
        <Text>这段时间角标不亮，预警照常记录、照常排序。现在没有推送通道， 静默只影响角标 —— 真要找你的时候不会因为设了静默就漏掉。</Text>
        <SettingRow title="启用" desc={q.enabled ? `${q.start} – ${q.end}` : '关着。开了以后这段时间角标不亮'}>
          <Switch label="启用静默时段" on={q.enabled} onChange={(on) => model.edit({ quiet_hours: { ...q, enabled: on } })} />
        </SettingRow>
        {q.enabled && (
          <>
            <SettingRow title="起止">
              <Field
                type="time"
                aria-label="静默开始"
                width={110}
                value={q.start}
                onChange={(e) => {
                  if (e.target.value) model.edit({ quiet_hours: { ...q, start: e.target.value } });
                }}
              />
              <span style={{ color: colors.text3, fontSize: 12.5 }}>到</span>
              <Field
                type="time"
                aria-label="静默结束"
                width={110}
                value={q.end}
                onChange={(e) => {
                  if (e.target.value) model.edit({ quiet_hours: { ...q, end: e.target.value } });
                }}
              />
            </SettingRow>
            <SettingRow title="静默期间放行" desc="按市场时区（东八区）判断，不是服务器本地时间">
              <Seg<QuietAllow>
                label="静默期间放行"
                value={p.quiet_allow}
                options={[
                  { value: 'none', label: '一律不亮' },
                  { value: 'high', label: '只放行高优先级' },
                  { value: 'all', label: '照常显示' },
                ]}
                onChange={(v) => model.edit({ quiet_allow: v })}
              />
            </SettingRow>
          </>
        )}
      </SettingsCard>
      <div style={{ fontSize: 11.5, color: colors.text4, padding: '0 4px' }}>这些设置存在引擎上，手机端打开就是同一份。改完点底部「保存」才生效。</div>
    </>
  );
}
