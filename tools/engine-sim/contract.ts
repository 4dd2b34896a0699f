/**
 * Compile-time check that the simulated answers have the shapes the interface parses: each answer
 * type must be assignable to the interface's record type. Nothing here runs.
 */
import type * as R from '../../client/core/records.ts';
import type { SimServer } from './server.ts';
import type { Engine } from './state/engine.ts';
import type { News } from './state/news.ts';
import type { Research } from './state/research.ts';
import type { Trading } from './state/trading.ts';
import type { World } from './state/world.ts';
import type { Market } from './state/market.ts';

type Fits<Actual extends Wanted, Wanted> = [Actual, Wanted];
type Answer<F extends (...args: never[]) => unknown> = NonNullable<ReturnType<F>>;

export type Contract = [
  Fits<Answer<Engine['health']>, R.EngineHealth>,
  Fits<Answer<Engine['heartbeat']>, R.EngineHeartbeat>,
  Fits<Answer<Engine['chains']>, R.ChainsAnswer>,
  Fits<Answer<Engine['filters']>, R.Filter[]>,
  Fits<Answer<Engine['signalPage']>, R.SignalPage>,
  Fits<Answer<Engine['fire']>, R.Signal>,
  Fits<Answer<Engine['watchlist']>, R.Watchlist>,
  Fits<Answer<Engine['pin']>, R.PinAnswer>,
  Fits<Answer<Engine['unpin']>, R.PinAnswer>,
  Fits<Answer<Engine['markers']>, R.MarkersAnswer>,
  Fits<Answer<Trading['snapshot']>, R.TradeSnapshot>,
  Fits<Answer<Trading['books_']>, R.BookList>,
  Fits<Answer<Trading['paper']>, R.PaperReport>,
  Fits<Answer<Trading['tradeLog']>, R.TradeLog>,
  Fits<Answer<Trading['setLock']>['body'], R.LockAnswer>,
  Fits<Answer<Trading['add']>['body'], R.AddPositionAnswer>,
  Fits<Answer<Trading['closeAll']>['body'], R.CloseAllAnswer>,
  Fits<Answer<SimServer['metaAnswer']>, R.Meta>,
  Fits<Answer<SimServer['barsAnswer']>, R.BarsAnswer>,
  Fits<Answer<SimServer['meOf']>, R.User>,
  Fits<Answer<SimServer['accountRow']>, R.Account>,
  Fits<Answer<Market['intraday']>, R.Intraday>,
  Fits<Answer<Market['session']>, R.TradingSession>,
  Fits<Answer<Research['vix']>, R.VixAnswer>,
  Fits<Answer<Research['termSpreads']>, R.TermSpreadsAnswer>,
  Fits<Answer<News['digest']>, R.NewsDigest>,
  Fits<Answer<News['cluster']>, R.ClusterPage>,
  Fits<Answer<News['subscriptionList']>, R.Subscription[]>,
  Fits<Answer<News['calendar']>, R.CalendarAnswer>,
  Fits<Answer<World['morning']>, R.MorningDigest>,
];
