/**
 * The account section's state: the table, the drawer with its form, the account whose book or
 * existence the stacked dialogs are about, and the transient success message. Writes go out one
 * at a time per dialog; their failures are worded by the HTTP status recorded for their path.
 */
import { api, paths } from '../../../core/api';
import { failureStatus } from '../../../core/failures';
import { PageStore } from '../../../core/frame/pageStore';
import { iso } from '../../../core/ui/Bidi';
import {
  capitalFailure,
  checkForm,
  deleteFailure,
  formOf,
  isSuccess,
  newAccountForm,
  readAccounts,
  saveFailure,
  type AccountForm,
  type AccountView,
} from './rules';

export interface DrawerState {
  form: AccountForm;
  saving: boolean;
  error: string;
}

export interface AccountsState {
  /** null until the first answer. */
  rows: AccountView[] | null;
  /** The transient success message; an engine value in it is marked with `iso`. */
  notice: string | null;
  drawer: DrawerState | null;
  /** The account whose capital dialog is open. */
  capital: AccountView | null;
  /** The account whose delete dialog is open (above the drawer). */
  deleting: { uid: string | number; username: string } | null;
}

/** What a dialog's submit answers: done, or the message to show in it. */
export type WriteResult = { ok: true } | { ok: false; message: string };

export const SAVED = '已保存，立即生效';
export const RESET_DONE = '已重置：持仓、流水、曲线清空，上一局已归档';
export const deletedText = (username: string) => `已删除 ${username}，账本与日志一并清空`;

export interface AccountsOps {
  accounts: typeof api.accounts;
  createAccount: typeof api.createAccount;
  updateAccount: typeof api.updateAccount;
  setCapital: typeof api.setCapital;
  deleteAccount: typeof api.deleteAccount;
}

export class AccountsModel extends PageStore<AccountsState> {
  private alive = false;
  private loadSeq = 0;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private capitalRunning = false;
  private deleteRunning = false;

  constructor(private readonly ops: AccountsOps = api) {
    super({ rows: null, notice: null, drawer: null, capital: null, deleting: null });
  }

  start(): void {
    this.alive = true;
    void this.load();
  }

  stop(): void {
    this.alive = false;
    this.loadSeq += 1;
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
  }

  async load(): Promise<void> {
    const seq = ++this.loadSeq;
    const answer = await this.ops.accounts();
    if (!this.alive || seq !== this.loadSeq) return;
    this.set({ rows: readAccounts(answer) });
  }

  private notify(text: string, ms: number): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.set({ notice: text });
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      if (this.alive) this.set({ notice: null });
    }, ms);
  }

  /* ---------------------------------------------------------------- the drawer */

  openNew(): void {
    this.set({ drawer: { form: newAccountForm(), saving: false, error: '' } });
  }

  openEdit(row: AccountView): void {
    if (row.uid === null) return;
    this.set({ drawer: { form: formOf(row), saving: false, error: '' } });
  }

  edit(patch: Partial<Pick<AccountForm, 'username' | 'password' | 'perms' | 'disabled'>>): void {
    const d = this.state.drawer;
    if (!d || d.saving) return;
    this.set({ drawer: { ...d, form: { ...d.form, ...patch } } });
  }

  /** Closes the drawer unless a save runs; answers whether it closed. */
  closeDrawer(): boolean {
    const d = this.state.drawer;
    if (!d) return false;
    if (d.saving) return false;
    this.set({ drawer: null, deleting: null });
    return true;
  }

  async save(): Promise<void> {
    const d = this.state.drawer;
    if (!d || d.saving) return;
    const check = checkForm(d.form);
    if (!check.ok) {
      this.set({ drawer: { ...d, error: check.message } });
      return;
    }
    this.set({ drawer: { ...d, saving: true, error: '' } });
    let path: string;
    let answer: unknown;
    if (check.kind === 'create') {
      path = paths.createAccount();
      answer = await this.ops.createAccount(check.body);
    } else {
      path = paths.updateAccount(check.uid);
      answer = await this.ops.updateAccount(check.uid, check.body);
    }
    if (!this.alive) return;
    const now = this.state.drawer;
    if (isSuccess(answer)) {
      this.set({ drawer: null });
      this.notify(SAVED, 2400);
      void this.load();
      return;
    }
    if (now) this.set({ drawer: { ...now, saving: false, error: saveFailure(failureStatus(path)) } });
  }

  /* ---------------------------------------------------------------- the capital dialog */

  openCapital(row: AccountView): void {
    if (row.uid === null) return;
    this.set({ capital: row });
  }

  closeCapital(): void {
    this.set({ capital: null });
  }

  /** Resets the book of the account whose dialog is open; the dialog shows a failure's message. */
  async resetCapital(capital: number): Promise<WriteResult> {
    const row = this.state.capital;
    if (!row || row.uid === null || this.capitalRunning) return { ok: false, message: '' };
    this.capitalRunning = true;
    try {
      const answer = await this.ops.setCapital(row.uid, { capital });
      if (!isSuccess(answer)) return { ok: false, message: capitalFailure(failureStatus(paths.setCapital(row.uid))) };
      if (this.alive) {
        this.notify(RESET_DONE, 3200);
        void this.load();
      }
      return { ok: true };
    } finally {
      this.capitalRunning = false;
    }
  }

  /* ---------------------------------------------------------------- the delete dialog */

  openDelete(): void {
    const form = this.state.drawer?.form;
    if (!form || form.uid === null) return;
    this.set({ deleting: { uid: form.uid, username: form.username } });
  }

  closeDelete(): void {
    this.set({ deleting: null });
  }

  async deleteAccount(): Promise<WriteResult> {
    const target = this.state.deleting;
    if (!target || this.deleteRunning) return { ok: false, message: '' };
    this.deleteRunning = true;
    try {
      const answer = await this.ops.deleteAccount(target.uid, target.username);
      if (!isSuccess(answer)) return { ok: false, message: deleteFailure(failureStatus(paths.deleteAccount(target.uid))) };
      if (this.alive) {
        this.set({ deleting: null, drawer: null });
        this.notify(deletedText(iso(target.username, '')), 3600);
        void this.load();
      }
      return { ok: true };
    } finally {
      this.deleteRunning = false;
    }
  }
}
