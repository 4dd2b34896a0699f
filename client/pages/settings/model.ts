/**
 * The settings page's state for one visit: the edited copy of the engine's preferences and its
 * save, the engine's trading figures, the storage numbers and their clean-up, the connection test,
 * the running state and the password change.
 *
 * `stop` ends the visit: answers that arrive later are dropped and the message timers end.
 * Unsaved edits are dropped with the visit.
 */
import { api as defaultApi, paths, type ApiClient } from '../../core/api';
import { bytesUsed, clearAll, savedIds } from '../../core/chat/persist';
import { failureStatus } from '../../core/failures';
import { PageStore } from '../../core/frame/pageStore';
import { isFallback } from '../../core/http';
import { getPreferenceStore, samePreferences, type PreferenceStore, type Preferences } from '../../core/prefs';
import type { EngineHealth, EngineHeartbeat } from '../../core/records';
import { API_BASE_KEY, getBase, getToken, isUsableToken, setBase, setToken } from '../../core/server';
import { currentUser as defaultUser, type CurrentUser } from '../../core/user';
import {
  amountInput,
  inputTexts,
  passwordFailure,
  passwordProblem,
  PASSWORD_DONE,
  pctInput,
  readStorage,
  readTrading,
  testConnection,
  type SectionId,
  type StorageInfo,
  type TradingInfo,
} from './settings';
import { capitalFailure, isSuccess } from './accounts/rules';

export const SAVE_FAILED = '没存上 —— 引擎没响应，改动还在，可以再试一次';
export const SAVE_CONFLICT = '引擎上的设置在你改的时候变了（可能是手机端改的）—— 再点「保存」用你的改动覆盖，点「放弃」换成新值';
export const TOKEN_UNUSABLE = '凭据里有请求头带不了的字符（换行、全角或看不见的字符），没有保存 —— 请重新粘贴';
export const RESTORED = '已换回之前的地址和凭据';
export const CAPITAL_DONE = '已重置：这本账清零重开，上一局已归档';

/** How long "已保存 · 手机端同步生效" stays in the header. */
export const SAVED_MS = 4_000;
export const PASSWORD_DONE_MS = 4_000;
export const CAPITAL_DONE_MS = 3_200;

export type ConnState = 'idle' | 'testing' | 'ok' | 'fail';
export type Confirm = '' | 'local' | 'server';

/** The address and token stored before a test, offered back when the test fails. */
export interface Previous {
  /** The stored address exactly as it was (null: none stored). */
  base: string | null;
  token: string;
  /** The address requests went to. */
  shown: string;
}

export interface SettingsState {
  section: SectionId;
  /** null until the engine's preferences are known. */
  edited: Preferences | null;
  /** The engine's preferences the edited copy started from (or was last reconciled with). */
  base: Preferences | null;
  amountText: string;
  pctText: string;
  saveError: string;
  saving: boolean;
  /** Milliseconds since the epoch of the last save, null before. */
  savedAt: number | null;
  /** During the few seconds after a save. */
  justSaved: boolean;
  trading: TradingInfo | null;
  health: EngineHealth | null;
  heartbeat: EngineHeartbeat | null;
  /** The opening reads of health and heartbeat are done (answered or not). */
  runLoaded: boolean;
  connBase: string;
  connToken: string;
  conn: ConnState;
  connNote: string;
  previous: Previous | null;
  storage: StorageInfo | null;
  storageLoaded: boolean;
  local: { bytes: number; count: number };
  confirm: Confirm;
  storageOk: string;
  storageError: string;
  busy: boolean;
  pwOld: string;
  pwNew: string;
  pwRepeat: string;
  pwBusy: boolean;
  pwError: string;
  pwOk: string;
  capitalOpen: boolean;
  capitalOk: string;
}

function localUsage() {
  return { bytes: bytesUsed(), count: savedIds().length };
}

function rawStoredBase(): string | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage.getItem(API_BASE_KEY);
  } catch {
    return null;
  }
}

export function initialSettingsState(): SettingsState {
  return {
    section: 'alert',
    edited: null,
    base: null,
    amountText: '',
    pctText: '',
    saveError: '',
    saving: false,
    savedAt: null,
    justSaved: false,
    trading: null,
    health: null,
    heartbeat: null,
    runLoaded: false,
    connBase: getBase(),
    connToken: getToken(),
    conn: 'idle',
    connNote: '',
    previous: null,
    storage: null,
    storageLoaded: false,
    local: { bytes: 0, count: 0 },
    confirm: '',
    storageOk: '',
    storageError: '',
    busy: false,
    pwOld: '',
    pwNew: '',
    pwRepeat: '',
    pwBusy: false,
    pwError: '',
    pwOk: '',
    capitalOpen: false,
    capitalOk: '',
  };
}

export interface SettingsModelOptions {
  api?: ApiClient;
  prefs?: PreferenceStore;
  user?: CurrentUser;
  /** Refreshes the conversation list after the engine's list was cleared. */
  refreshSessions?: () => void;
  fetcher?: typeof fetch;
}

export class SettingsModel extends PageStore<SettingsState> {
  private readonly api: ApiClient;
  private readonly prefs: PreferenceStore;
  private readonly user: CurrentUser;
  private readonly refreshSessions: () => void;
  private readonly fetcher: typeof fetch | undefined;
  private generation = 0;
  private running = false;
  private tradingSeq = 0;
  private storageSeq = 0;
  private unsubscribe: (() => void) | null = null;
  private lastPrefs: Preferences | null = null;
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(opts: SettingsModelOptions = {}) {
    super(initialSettingsState());
    this.api = opts.api ?? defaultApi;
    this.prefs = opts.prefs ?? getPreferenceStore();
    this.user = opts.user ?? defaultUser;
    this.refreshSessions = opts.refreshSessions ?? (() => undefined);
    this.fetcher = opts.fetcher;
  }

  /** The preference store the page edits. */
  get store(): PreferenceStore {
    return this.prefs;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.generation++;
    this.state = initialSettingsState();
    this.lastPrefs = null;
    this.unsubscribe = this.prefs.subscribe(() => this.follow());
    this.follow();
    void this.prefs.load();
    void this.loadRun();
    void this.loadTrading();
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    this.unsubscribe?.();
    this.unsubscribe = null;
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
  }

  private live(gen: number): boolean {
    return this.running && gen === this.generation;
  }

  /** Shows a message field for a while, then empties it. */
  private flash(key: 'justSaved' | 'pwOk' | 'capitalOk', value: string | boolean, ms: number): void {
    const old = this.timers.get(key);
    if (old) clearTimeout(old);
    this.set({ [key]: value } as Partial<SettingsState>);
    this.timers.set(
      key,
      setTimeout(() => {
        this.timers.delete(key);
        this.set({ [key]: typeof value === 'boolean' ? false : '' } as Partial<SettingsState>);
      }, ms),
    );
  }

  /* ---------------------------------------------------------------- preferences */

  /**
   * The store changed. The edited copy is made when the preferences first become known; an
   * untouched copy follows the engine's later values (so a save never sends back values the user
   * did not choose); a touched one stays, and the comparison shows it as unsaved.
   */
  private follow(): void {
    if (!this.running) return;
    const s = this.prefs.get();
    if (!s.known) return;
    const changed = this.lastPrefs !== null && this.lastPrefs !== s.prefs;
    this.lastPrefs = s.prefs;
    const { edited, base } = this.state;
    if (edited === null || base === null) {
      this.set({ edited: s.prefs, base: s.prefs, ...this.textsOf(s.prefs) });
    } else if (samePreferences(edited, base) && !samePreferences(base, s.prefs)) {
      this.set({ edited: s.prefs, base: s.prefs, ...this.textsOf(s.prefs) });
    }
    if (changed) void this.loadTrading();
  }

  private textsOf(p: Preferences): { amountText: string; pctText: string } {
    const t = inputTexts(p);
    return { amountText: t.amount, pctText: t.pct };
  }

  edit(patch: Partial<Preferences>): void {
    const { edited } = this.state;
    if (!edited) return;
    this.set({ edited: { ...edited, ...patch }, saveError: '' });
  }

  typeAmount(text: string): void {
    const r = amountInput(text);
    this.set({ amountText: r.text });
    this.edit({ order_amount: r.value });
  }

  typePct(text: string): void {
    const r = pctInput(text);
    this.set({ pctText: r.text });
    this.edit({ max_total_premium_pct: r.value });
  }

  setAmount(value: number | null): void {
    this.typeAmount(value === null ? '' : String(value));
  }

  setPct(percent: number | null): void {
    this.typePct(percent === null ? '' : String(percent));
  }

  discard(): void {
    const p = this.prefs.get().prefs;
    this.set({ edited: p, base: p, saveError: '', ...this.textsOf(p) });
  }

  async save(): Promise<void> {
    const gen = this.generation;
    const { edited, saving } = this.state;
    if (saving || !edited || !this.prefs.get().known) return;
    this.set({ saving: true, saveError: '' });
    // A fresh look first: values the engine took since the edit began are not overwritten unseen.
    await this.prefs.load();
    if (!this.live(gen)) return;
    const now = this.prefs.get().prefs;
    const base = this.state.base;
    if (base && !samePreferences(base, now) && !samePreferences(edited, now)) {
      this.set({ saving: false, base: now, saveError: SAVE_CONFLICT });
      return;
    }
    const ok = await this.prefs.save(edited);
    if (!this.live(gen)) return;
    if (!ok) {
      this.set({ saving: false, saveError: SAVE_FAILED });
      return;
    }
    const p = this.prefs.get().prefs;
    this.set({ saving: false, savedAt: Date.now(), edited: p, base: p, ...this.textsOf(p) });
    this.flash('justSaved', true, SAVED_MS);
    void this.prefs.load();
  }

  async loadTrading(): Promise<void> {
    const gen = this.generation;
    const seq = ++this.tradingSeq;
    const answer = await this.api.prefs();
    if (!this.live(gen) || seq !== this.tradingSeq) return;
    const trading = readTrading(answer);
    if (trading) this.set({ trading });
  }

  /* ---------------------------------------------------------------- sections */

  setSection(section: SectionId): void {
    if (section === this.state.section) return;
    this.set({ section, storageOk: '', storageError: '', confirm: '' });
    void this.loadTrading();
    if (section === 'storage') void this.loadStorage();
  }

  /* ---------------------------------------------------------------- storage */

  async loadStorage(): Promise<void> {
    const gen = this.generation;
    const seq = ++this.storageSeq;
    this.set({ local: localUsage() });
    const answer = await this.api.storage();
    if (!this.live(gen) || seq !== this.storageSeq) return;
    this.set({ storage: isFallback(answer) ? null : readStorage(answer), storageLoaded: true });
  }

  openConfirm(kind: Confirm): void {
    if (this.state.busy) return;
    this.set({ confirm: kind, storageError: '', storageOk: '' });
  }

  cancelConfirm(): void {
    if (this.state.busy) return;
    this.set({ confirm: '' });
  }

  clearLocal(): void {
    if (this.state.busy) return;
    const n = clearAll();
    this.set({
      confirm: '',
      local: localUsage(),
      storageOk: n > 0 ? `已清空这台电脑上的 ${n} 条对话正文` : '这台电脑上本来就没有对话正文',
    });
  }

  async clearServer(): Promise<void> {
    if (this.state.busy) return;
    const gen = this.generation;
    this.set({ busy: true, storageError: '', storageOk: '' });
    const answer = await this.api.clearChatSessions();
    if (!this.live(gen)) return;
    if (answer === null || typeof answer !== 'object' || answer.ok === false) {
      this.set({ busy: false, confirm: '', storageError: '清空没成功 —— 引擎没响应' });
    } else {
      const d = answer.deleted;
      const n = typeof d === 'number' && Number.isFinite(d) && d > 0 ? Math.round(d) : 0;
      this.set({ busy: false, confirm: '', storageOk: n > 0 ? `已清空引擎上的 ${n} 条会话清单` : '引擎上本来就没有会话清单' });
    }
    void this.loadStorage();
    try {
      this.refreshSessions();
    } catch (err) {
      console.error('[settings] session list refresh failed', err);
    }
  }

  /* ---------------------------------------------------------------- connection and running state */

  private async loadRun(): Promise<void> {
    const gen = this.generation;
    const [health, heartbeat] = await Promise.all([this.api.health(), this.api.engine()]);
    if (!this.live(gen)) return;
    const okObject = (v: unknown) => v !== null && typeof v === 'object' && !Array.isArray(v) && !isFallback(v);
    this.set({
      health: okObject(health) ? health : null,
      heartbeat: okObject(heartbeat) ? heartbeat : null,
      runLoaded: true,
    });
  }

  typeBase(text: string): void {
    this.set({ connBase: text });
  }

  typeToken(text: string): void {
    this.set({ connToken: text });
  }

  /** Stores the address and token, then tests them. */
  async saveAndTest(): Promise<void> {
    if (this.state.conn === 'testing') return;
    const gen = this.generation;
    const token = this.state.connToken.trim();
    if (!isUsableToken(token)) {
      this.set({ conn: 'idle', connNote: TOKEN_UNUSABLE });
      return;
    }
    const previous = this.state.previous ?? { base: rawStoredBase(), token: getToken(), shown: getBase() };
    setBase(this.state.connBase);
    setToken(token);
    const base = getBase();
    this.set({ connBase: base, connToken: token, conn: 'testing', connNote: '', previous });
    const result = await testConnection(base, token, this.fetcher);
    if (!this.live(gen)) return;
    this.set({ conn: result, previous: result === 'ok' ? null : previous });
  }

  /** Whether a failed test can go back to what was stored before it. */
  canRestore(): boolean {
    const p = this.state.previous;
    if (this.state.conn !== 'fail' || !p) return false;
    return p.base !== rawStoredBase() || p.token !== getToken();
  }

  restorePrevious(): void {
    const p = this.state.previous;
    if (!p || this.state.conn === 'testing') return;
    setBase(p.base ?? '');
    setToken(p.token);
    this.set({ connBase: getBase(), connToken: getToken(), conn: 'idle', connNote: RESTORED, previous: null });
  }

  /* ---------------------------------------------------------------- password */

  typePassword(field: 'pwOld' | 'pwNew' | 'pwRepeat', text: string): void {
    this.set({ [field]: text } as Partial<SettingsState>);
  }

  async changePassword(): Promise<void> {
    if (this.state.pwBusy) return;
    const gen = this.generation;
    this.set({ pwError: '', pwOk: '' });
    const { pwOld, pwNew, pwRepeat } = this.state;
    const problem = passwordProblem(pwNew, pwRepeat);
    if (problem) {
      this.set({ pwError: problem });
      return;
    }
    this.set({ pwBusy: true });
    const answer = await this.api.changeMyPassword({ old_password: pwOld, new_password: pwNew });
    if (!this.live(gen)) return;
    if (answer === null || typeof answer !== 'object' || answer.ok === false) {
      this.set({ pwBusy: false, pwError: passwordFailure(answer === null ? failureStatus(paths.changeMyPassword()) : null) });
      return;
    }
    // An answer without a usable token keeps the stored one: removing it would log this device out.
    const token: unknown = answer.token;
    if (typeof token === 'string' && token.trim() !== '' && isUsableToken(token)) {
      setToken(token);
      this.set({ connToken: getToken() });
    }
    this.set({ pwBusy: false, pwOld: '', pwNew: '', pwRepeat: '' });
    this.flash('pwOk', PASSWORD_DONE, PASSWORD_DONE_MS);
  }

  /* ---------------------------------------------------------------- own capital */

  openCapital(): void {
    this.set({ capitalOpen: true });
  }

  closeCapital(): void {
    this.set({ capitalOpen: false });
  }

  /** Sends the reset of the own book; answers what the dialog shows. */
  async resetMyCapital(capital: number): Promise<{ ok: true } | { ok: false; message: string }> {
    const answer = await this.api.setMyCapital({ capital });
    if (isSuccess(answer)) return { ok: true };
    return { ok: false, message: capitalFailure(answer === null ? failureStatus(paths.setMyCapital()) : null) };
  }

  /** After a successful reset of the own book. */
  capitalReset(): void {
    if (!this.running) return;
    this.set({ capitalOpen: false });
    this.flash('capitalOk', CAPITAL_DONE, CAPITAL_DONE_MS);
    void this.user.reload();
    void this.loadTrading();
  }
}
