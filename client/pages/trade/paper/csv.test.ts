import { describe, expect, it } from 'vitest';
import { BOM, csvCell, csvFileName, exportFills, fillsCsv, type CsvExportEnv, type CsvFile } from './csv';

describe('CSV cells', () => {
  it.each([
    // [value, written]
    ['plain', 'plain'],
    ['rb2605', 'rb2605'],
    ['breakout,v2', '"breakout,v2"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['cr\rinside', '"cr\rinside"'],
    ['中文，全角逗号', '中文，全角逗号'],
    // text a spreadsheet would run as a formula gets an apostrophe in front
    ['=1+1', "'=1+1"],
    ['=HYPERLINK("http://x","y")', `"'=HYPERLINK(""http://x"",""y"")"`],
    ['+cmd|calc', "'+cmd|calc"],
    ['-2+3', "'-2+3"],
    ['@SUM(A1:A2)', "'@SUM(A1:A2)"],
    ['\tlead tab', "'\tlead tab"],
    ['\rlead cr', `"'\rlead cr"`],
    ['a=1', 'a=1'],
    // numbers stay numbers, also in text form and negative
    [-5, '-5'],
    [12.5, '12.5'],
    [0, '0'],
    ['-5', '-5'],
    ['+3.25', '+3.25'],
    ['-1e-3', '-1e-3'],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    // missing as nothing; other kinds as text
    [null, ''],
    [undefined, ''],
    ['', ''],
    [true, 'true'],
    [{ a: 1, b: 'x,y' }, '"{""a"":1,""b"":""x,y""}"'],
    [[1, 2], '"[1,2]"'],
  ])('%j → %s', (v, want) => {
    expect(csvCell(v)).toBe(want);
  });
});

describe('the fills file', () => {
  it('writes the rows as received, the columns the first fill’s keys in their order, with a BOM and line feeds', () => {
    const fills = [
      { id: 2, ts: 1765000000, symbol: 'au2606C560', rule_id: 'breakout,v2', realized: -12.5 },
      { ts: 1765000100, id: 1, symbol: '=cmd', extra: 'not a column', realized: null },
      'not a fill',
      { id: 3 },
    ];
    expect(fillsCsv(fills)).toBe(
      `${BOM}id,ts,symbol,rule_id,realized\n2,1765000000,au2606C560,"breakout,v2",-12.5\n1,1765000100,'=cmd,,\n,,,,\n3,,,,`,
    );
  });

  it.each([
    ['no fills', []],
    ['no object among them', [1, 'x', null]],
  ])('%s: only the BOM', (_name, fills) => {
    expect(fillsCsv(fills)).toBe(BOM);
  });

  it.each([
    // local calendar fields: before 08:00 in Beijing the UTC date would still be yesterday's
    [new Date(2026, 11, 14, 7, 30), '纸上交易明细_2026-12-14.csv'],
    [new Date(2026, 0, 1, 0, 0), '纸上交易明细_2026-01-01.csv'],
    [new Date(2026, 11, 31, 23, 59), '纸上交易明细_2026-12-31.csv'],
  ])('%s is named %s', (date, want) => {
    expect(csvFileName(date)).toBe(want);
  });

  it('takes the date of the machine’s zone, not UTC’s: 07:30 in Beijing is still the day before in UTC', () => {
    const old = process.env.TZ;
    process.env.TZ = 'Asia/Shanghai';
    try {
      expect(csvFileName(new Date(Date.UTC(2026, 11, 13, 23, 30)))).toBe('纸上交易明细_2026-12-14.csv');
    } finally {
      if (old === undefined) delete process.env.TZ;
      else process.env.TZ = old;
    }
  });
});

describe('the export', () => {
  const fills = [{ id: 1, rule_id: 'a,b' }];
  function env(over: Partial<CsvExportEnv>) {
    const written: [string, string][] = [];
    const downloads: CsvFile[] = [];
    const e: CsvExportEnv = {
      inShell: () => false,
      saveDialog: () => Promise.reject(new Error('no dialog in a browser')),
      writeTextFile: (p, c) => {
        written.push([p, c]);
        return Promise.resolve();
      },
      download: (f) => downloads.push(f),
      now: () => new Date(2026, 4, 6, 9, 0),
      ...over,
    };
    return { e, written, downloads };
  }
  const text = `${BOM}id,rule_id\n1,"a,b"`;

  it.each([
    ['in a browser: a download', {}, '已开始下载 纸上交易明细_2026-05-06.csv', [], [{ fileName: '纸上交易明细_2026-05-06.csv', text }]],
    ['in the shell: the chosen path is written', { inShell: () => true, saveDialog: () => Promise.resolve('/home/u/f.csv') }, '已保存到 /home/u/f.csv', [['/home/u/f.csv', text]], []],
    ['in the shell: a cancelled dialog writes nothing', { inShell: () => true, saveDialog: () => Promise.resolve(null) }, '已取消导出', [], []],
    [
      'in the shell: a failed write is reported',
      { inShell: () => true, saveDialog: () => Promise.resolve('/x/f.csv'), writeTextFile: () => Promise.reject(new Error('写入 /x/f.csv 失败：Permission denied')) },
      '导出失败：写入 /x/f.csv 失败：Permission denied',
      [],
      [],
    ],
  ] as [string, Partial<CsvExportEnv>, string, [string, string][], CsvFile[]][])('%s', async (_name, over, message, wantWritten, wantDownloads) => {
    const { e, written, downloads } = env(over);
    expect(await exportFills(fills, e)).toBe(message);
    expect(written).toEqual(wantWritten);
    expect(downloads).toEqual(wantDownloads);
  });

  it('asks the save dialog with the file name and the CSV filter', async () => {
    const asked: unknown[] = [];
    const { e } = env({
      inShell: () => true,
      saveDialog: (o) => {
        asked.push(o);
        return Promise.resolve(null);
      },
    });
    await exportFills(fills, e);
    expect(asked).toEqual([{ defaultPath: '纸上交易明细_2026-05-06.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] }]);
  });
});
