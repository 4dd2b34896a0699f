/** Tool calls of an assistant answer: the list with its summary and one card a call. */
export { ToolCallList, type ToolCallListProps } from './ToolCallList';
export { ToolCallCard, type ToolCallCardProps } from './ToolCallCard';
export { JsonText, jsonPieces, type JsonPiece } from './JsonText';
export {
  RISKS,
  UNCLASSIFIED_HINT,
  RESULT_SHOWN_MAX,
  argSummary,
  joinNames,
  readCall,
  shownResult,
  shownText,
  summarize,
  statusLook,
  type ShownCall,
  type ListSummary,
} from './model';
