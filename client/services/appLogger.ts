// Structured request log: one record object per event, written to the web view's console.
// Nothing is written to a file or sent anywhere.

export type LogLevel = "debug" | "info" | "warn" | "error";

export interface LogRecord {
  ts: string;
  level: LogLevel;
  scope: string;
  message: string;
  meta?: Record<string, unknown>;
}

function write(level: LogLevel, scope: string, message: string, meta?: Record<string, unknown>): void {
  const record: LogRecord = { ts: new Date().toISOString(), level, scope, message };
  if (meta !== undefined) record.meta = meta;
  switch (level) {
    case "error":
      console.error(record);
      break;
    case "warn":
      console.warn(record);
      break;
    case "info":
      console.info(record);
      break;
    default:
      console.debug(record);
  }
}

type LogFn = (scope: string, message: string, meta?: Record<string, unknown>) => void;

export const appLogger: Record<LogLevel, LogFn> = {
  debug: (scope, message, meta) => write("debug", scope, message, meta),
  info: (scope, message, meta) => write("info", scope, message, meta),
  warn: (scope, message, meta) => write("warn", scope, message, meta),
  error: (scope, message, meta) => write("error", scope, message, meta),
};

