/**
 * Shared display widgets for rule chains, signals, books and screens, placed by the Today page
 * and the trading desk. They only display engine records (read leniently) and report clicks.
 */
export { RuleChainsCard, type RuleChainsCardProps } from './RuleChainsCard';
export { StageBar, type StageBarProps } from './StageBar';
export { SignalCard, type SignalCardProps } from './SignalCard';
export { BookCards, parseCapital, type BookCardsProps } from './BookCards';
export {
  DeepDiveButton,
  ExpiryTable,
  MomentumTable,
  ScreenHitList,
  SpreadTable,
  type DeepDive,
  type ExpiryTableProps,
  type ScreenHitListProps,
  type ScreenTableProps,
  type TableSize,
} from './ScreenTables';
export { FullListDialog, type FullListDialogProps } from './FullListDialog';
export * from './chain';
export * from './money';
export * from './routes';
export * from './signal';
export * from './screen';
export * from './expiry';
