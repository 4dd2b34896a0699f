/** The sections "数据与存储", "连接与运行" and "其他". */
import { useEffect, useState } from 'react';
import { fmtRelative } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import { SHOW_LOGIN_EVENT } from '../../core/http';
import type { User } from '../../core/records';
import { Button } from '../../core/ui';
import { updateStore, useUpdateState, type UpdateState, type UpdateStore } from '../../core/update/store';
import { B, ConfirmBox, Field, LabelRow, Note, SettingsCard, Text } from './controls';
import type { SettingsModel, SettingsState } from './model';
import { hasAccount, sizeText } from './settings';

/* ------------------------------------------------------------------ 数据与存储 */

const NOT_READ = '没读到';

export function StorageSection({ model, s }: { model: SettingsModel; s: SettingsState }) {
  const st = s.storage;
  const count = st?.chat_sessions ?? null;
  return (
    <>
      <SettingsCard title="这台电脑" testId="card-local">
        <LabelRow label="对话正文" testId="local-usage">{`${sizeText(s.local.bytes)} · ${s.local.count} 条会话`}</LabelRow>
        <Text style={{ margin: '6px 0 10px' }}>
          正文存在浏览器本地存储里（上限 5 MB）。清单在引擎上，所以清理正文之后 列表里仍看得到标题和时间，点开是空对话。
        </Text>
        <Button disabled={s.local.count === 0 || s.busy} onClick={() => model.openConfirm('local')}>
          清空本机对话正文
        </Button>
        {s.confirm === 'local' && (
          <ConfirmBox
            testId="confirm-local"
            title="清空这台电脑上的对话正文？"
            text="引擎上的清单还在，但这台电脑点开只剩空对话。手机或服务器上那份不受影响。"
            confirmLabel="清空正文"
            busy={s.busy}
            onCancel={() => model.cancelConfirm()}
            onConfirm={() => model.clearLocal()}
          />
        )}
      </SettingsCard>

      <SettingsCard title="引擎" testId="card-engine-storage">
        <LabelRow label="信号" testId="storage-signals">
          {st ? `${st.signals.total ?? '--'} 条 · 已读 ${st.signals.read ?? '--'}` : s.storageLoaded ? NOT_READ : '读取中…'}
        </LabelRow>
        <LabelRow label="会话清单" testId="storage-sessions">
          {st ? `${count ?? '--'} 条` : s.storageLoaded ? NOT_READ : '读取中…'}
        </LabelRow>
        <LabelRow label="提醒设置" testId="storage-prefs">
          {st ? (st.prefs_stored === true ? '已存过' : st.prefs_stored === false ? '还是默认值' : '--') : s.storageLoaded ? NOT_READ : '读取中…'}
        </LabelRow>
        <Text style={{ margin: '6px 0 10px' }}>信号只增不减，已读记录跟着信号走 —— 这两项没有"一键清空"， 清掉就等于忘掉所有预警。</Text>
        <Button tone="up" disabled={!st || !count || s.busy} onClick={() => model.openConfirm('server')}>
          清空引擎上的会话清单
        </Button>
        {s.confirm === 'server' && (
          <ConfirmBox
            testId="confirm-server"
            title="清空引擎上的全部会话清单？"
            text="手机和电脑的会话列表都会变空。各设备上的正文不在这里、删不掉也留不下 —— 清单没了就再也找不到它们。"
            confirmLabel="清空清单"
            busy={s.busy}
            onCancel={() => model.cancelConfirm()}
            onConfirm={() => void model.clearServer()}
          />
        )}
      </SettingsCard>
      {s.storageOk && <Note tone="ok" testId="storage-ok">{s.storageOk}</Note>}
      {s.storageError && <Note tone="up" testId="storage-error">{s.storageError}</Note>}
      <div style={{ fontSize: 11.5, color: colors.text4, padding: '0 4px' }}>清理不影响预警的已读状态 —— 它在引擎的信号库里，和这两处是分开的。</div>
    </>
  );
}

/* ------------------------------------------------------------------ 连接与运行 */

export function ConnSection({ model, s }: { model: SettingsModel; s: SettingsState }) {
  const h = s.health;
  const hb = s.heartbeat;
  const live = h?.live === true;
  const mode = h ? (live ? '实时引擎' : '只读模式（未接实时行情）') : s.runLoaded ? NOT_READ : '读取中…';
  const engine = h ? (live ? (h.healthy === true ? '正常' : '有异常') : '未运行') : s.runLoaded ? NOT_READ : '…';
  const started = h && typeof h.started_at === 'number' && Number.isFinite(h.started_at) ? h.started_at : null;
  const nowTs = h && typeof h.now_ts === 'number' && Number.isFinite(h.now_ts) ? h.now_ts : undefined;
  const rules = hb && typeof hb.enabled_rules === 'number' && Number.isFinite(hb.enabled_rules) ? hb.enabled_rules : null;
  return (
    <>
      <SettingsCard title="连接" testId="card-conn">
        <Text style={{ marginBottom: 10 }}>
          桌面程序连接远程引擎时在这里填地址与凭据 （<B>存本机，不同步</B>）。网页开发模式下由开发服务器转发到本机引擎，地址可以留空。
        </Text>
        <label style={{ display: 'block', fontSize: 12, color: colors.text3, marginBottom: 4 }} htmlFor="settings-base">
          引擎地址
        </label>
        <Field
          id="settings-base"
          value={s.connBase}
          spellCheck={false}
          autoComplete="off"
          placeholder="https://engine.example.com（本机/同源可留空）"
          onChange={(e) => model.typeBase(e.target.value)}
        />
        <label style={{ display: 'block', fontSize: 12, color: colors.text3, margin: '10px 0 4px' }} htmlFor="settings-token">
          访问凭据
        </label>
        <Field
          id="settings-token"
          type="password"
          value={s.connToken}
          spellCheck={false}
          autoComplete="off"
          placeholder="登录票据，或服务端的 VURUZAVAV_TOKEN（未启用鉴权可留空）"
          onChange={(e) => model.typeToken(e.target.value)}
        />
        <div style={{ display: 'flex', gap: 8, marginTop: 12, flexWrap: 'wrap' }}>
          <Button tone="primary" disabled={s.conn === 'testing'} onClick={() => void model.saveAndTest()}>
            {s.conn === 'testing' ? '测试中…' : '保存并测试'}
          </Button>
          <Button onClick={() => window.dispatchEvent(new Event(SHOW_LOGIN_EVENT))}>用账号密码重新登录</Button>
        </div>
        {s.conn === 'ok' && <Note tone="ok" testId="conn-result">连接正常，凭据有效</Note>}
        {s.conn === 'fail' && <Note tone="up" testId="conn-result">连接失败 —— 检查地址是否可达、凭据是否正确</Note>}
        {s.conn === 'fail' && model.canRestore() && s.previous && (
          <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginTop: 8 }}>
            <Button data-testid="conn-restore" onClick={() => model.restorePrevious()}>
              换回之前的地址和凭据
            </Button>
            <span style={{ fontSize: 12, color: colors.text4 }}>{s.previous.shown || '同源'}</span>
          </div>
        )}
        {s.connNote && <Note tone={s.connNote.startsWith('已') ? 'ok' : 'up'} testId="conn-note">{s.connNote}</Note>}
      </SettingsCard>

      <SettingsCard title="运行模式" testId="card-run">
        <LabelRow label="当前模式" color={live ? colors.ok : undefined} testId="run-mode">{mode}</LabelRow>
        <LabelRow label="预警引擎" color={h && live ? (h.healthy === true ? colors.ok : colors.warn) : undefined} testId="run-engine">
          {engine}
        </LabelRow>
        {started !== null && <LabelRow label="引擎已运行">{fmtRelative(started, nowTs)}</LabelRow>}
        {hb && (
          <LabelRow label="引擎心跳" color={hb.alive === true ? colors.ok : colors.warn} testId="run-heartbeat">
            {`${hb.alive === true ? '正常' : '无心跳'}${rules !== null ? ` · ${rules} 条规则启用` : ''}`}
          </LabelRow>
        )}
      </SettingsCard>
    </>
  );
}

/* ------------------------------------------------------------------ 其他 */

const SHORTCUTS: [string, string][] = [
  ['Ctrl / ⌘ K', '全局搜索（信号 · 资讯 · 规则链路 · 页面）'],
  ['Alt + 1~5', '切页面：今日 · AI · 交易台 · 资讯 · 研究'],
  ['Esc', '逐层返回：关闭浮层 / 退出九宫格放大态'],
  ['← / →', '九宫格放大态：切换上/下一个品种'],
];

/** The status line of an update phase, with its colour; null when there is none. */
export function updateStatus(u: UpdateState): { text: string; color: string } | null {
  switch (u.phase) {
    case 'checking':
      return { text: '正在检查…', color: colors.text3 };
    case 'none':
      return { text: '已是最新版本', color: colors.ok };
    case 'available':
    case 'dismissed':
      return { text: `有新版本 ${u.version ?? ''} 可更新`, color: colors.primarySoft };
    case 'downloading':
      return { text: `正在下载 ${u.progress == null ? '' : `${Math.round(u.progress * 100)}%`}`, color: colors.primarySoft };
    case 'installing':
      return { text: '正在安装，应用会自动重启', color: colors.ok };
    case 'error':
      return { text: u.error, color: colors.up };
    default:
      return null;
  }
}

function AboutCard({ updates }: { updates: UpdateStore }) {
  const u = useUpdateState(updates);
  const inShell = updates.supported();
  const [version, setVersion] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    if (!inShell) return;
    let live = true;
    void updates.appVersion().then((v) => {
      if (live) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, [updates, inShell]);
  // An offered version keeps its button (disabled while it downloads and installs).
  const available = u.phase === 'available' || u.phase === 'dismissed' || u.phase === 'downloading' || u.phase === 'installing';
  const busy = u.phase === 'checking' || u.phase === 'downloading' || u.phase === 'installing';
  const label = available ? '立即更新' : u.phase === 'checking' ? '检查中…' : '检查更新';
  const status = updateStatus(u);
  return (
    <SettingsCard title="关于" testId="card-about">
      <LabelRow label="应用">青隼工作台 · 个人 AI 工作台</LabelRow>
      <LabelRow label="版本" testId="about-version">
        {inShell ? (version === undefined ? '读取中…' : version ?? '未知') : '网页预览'}
      </LabelRow>
      <LabelRow label="内核">Lumen Post 预警引擎 + AI 编排</LabelRow>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, marginTop: 10, flexWrap: 'wrap' }}>
        <Button
          tone={available ? 'primary' : 'default'}
          disabled={!inShell || busy}
          onClick={() => void (available ? updates.install() : updates.check(false))}
        >
          {label}
        </Button>
        {!inShell && <span style={{ fontSize: 12, color: colors.text4 }}>自动更新只在桌面客户端里可用</span>}
        {inShell && status && (
          <span data-testid="update-status" style={{ fontSize: 12, color: status.color }}>
            {status.text}
          </span>
        )}
      </div>
    </SettingsCard>
  );
}

export function MiscSection({ model, s, user, updates = updateStore }: { model: SettingsModel; s: SettingsState; user: User | null; updates?: UpdateStore }) {
  return (
    <>
      {hasAccount(user) && (
        <SettingsCard title="我的登录密码" testId="card-password">
          <Text style={{ marginBottom: 10 }}>改完这台设备会自动换新票据，不用重登；别的设备要重新登录 —— 票据是按口令签的，改口令等于把旧票据全部作废。</Text>
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void model.changePassword();
            }}
            style={{ display: 'grid', gap: 8 }}
          >
            {(
              [
                ['pwOld', '当前密码', '改密必须先验一次', 'current-password'],
                ['pwNew', '新密码', '至少 6 位', 'new-password'],
                ['pwRepeat', '再输一次', '重复新密码', 'new-password'],
              ] as const
            ).map(([field, label, hint, auto]) => (
              <label key={field} style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
                <span style={{ width: 110, flex: 'none', fontSize: 12.5, color: colors.text3 }}>{label}</span>
                <Field type="password" aria-label={label} autoComplete={auto} placeholder={hint} value={s[field]} onChange={(e) => model.typePassword(field, e.target.value)} />
              </label>
            ))}
            <div style={{ paddingLeft: 118 }}>
              <Button type="submit" tone="primary" disabled={s.pwBusy || s.pwOld === '' || s.pwNew === ''}>
                {s.pwBusy ? '保存中…' : '保存新密码'}
              </Button>
            </div>
          </form>
          {s.pwError && <Note tone="up" testId="pw-error">{s.pwError}</Note>}
          {s.pwOk && <Note tone="ok" testId="pw-ok">{s.pwOk}</Note>}
        </SettingsCard>
      )}

      <SettingsCard title="快捷键" testId="card-keys">
        {SHORTCUTS.map(([k, what]) => (
          <div key={k} style={{ display: 'flex', gap: 12, padding: '5px 0', fontSize: 12.5 }}>
            <span className="mono" style={{ width: 110, flex: 'none', color: colors.text1 }}>
              {k}
            </span>
            <span style={{ color: colors.text3 }}>{what}</span>
          </div>
        ))}
      </SettingsCard>

      <SettingsCard title="数据来源" testId="card-source">
        <Text>行情与信号来自本机运行的 Lumen Post 引擎（SQLite 状态库 + Parquet 行情库）， 资讯由资讯域五源抓取汇总。全部数据留在本地，没有云端同步。</Text>
      </SettingsCard>

      <AboutCard updates={updates} />
    </>
  );
}
