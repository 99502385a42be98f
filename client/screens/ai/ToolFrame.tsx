// The shape every analysis page shares (back button, title, main card, side column) and the small
// pieces their forms and results are built from, so the eight pages differ only in what they ask
// and show.
import { ArrowLeft } from "lucide-react";
import { useId, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { useCurrency } from "../../app/CurrencyProvider";
import { Spinner } from "../../app/Spinner";
import { displayLocale } from "../../services/locale";
import type { CurrencyCode } from "../../services/money";

export const CARD = "rounded-2xl border border-border bg-secondary/20 p-6";

/** Back to the hub, the title and its line, the main card and the side column. */
export function ToolPage({
  id,
  title,
  description,
  side,
  children,
}: {
  id?: string;
  title: string;
  description: string;
  side: ReactNode;
  children: ReactNode;
}) {
  const navigate = useNavigate();
  const { isGenerating } = useAIGeneration();
  return (
    <div id={id} data-tool-page="" className="mx-auto flex max-w-6xl flex-col gap-6 px-8 py-8">
      <button
        type="button"
        onClick={() => navigate("/ai")}
        disabled={isGenerating}
        className="flex w-fit items-center gap-2 text-sm text-muted-foreground transition-colors hover:text-foreground disabled:pointer-events-none disabled:opacity-40"
      >
        <ArrowLeft className="size-4" aria-hidden="true" />
        Back to Neural Bots
      </button>
      <header>
        <h1 className="text-4xl">{title}</h1>
        <p className="mt-2 max-w-3xl text-sm text-muted-foreground">{description}</p>
      </header>
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-3">
        <section data-tool-main="" className={`${CARD} min-w-0 self-start lg:col-span-2`}>
          {children}
        </section>
        <aside className="flex min-w-0 flex-col gap-6 self-start">{side}</aside>
      </div>
    </div>
  );
}

/** A card of the side column: a title over short paragraphs. */
export function SideCard({ title, tips, children }: { title: string; tips?: ReactNode[]; children?: ReactNode }) {
  return (
    <section className={CARD} aria-label={title}>
      <h2 className="mb-3 text-xl">{title}</h2>
      {tips && (
        <ul className="flex flex-col gap-2 text-sm text-muted-foreground">
          {tips.map((tip, i) => (
            <li key={i}>{tip}</li>
          ))}
        </ul>
      )}
      {children}
    </section>
  );
}

const CONVERTER_CURRENCIES: readonly CurrencyCode[] = ["USD", "INR", "EUR", "JPY"];

/** "Currency Converter": sets the application's display currency. */
export function CurrencyConverterCard({ disabled = false }: { disabled?: boolean }) {
  const { baseCurrency, symbol, setBaseCurrency } = useCurrency();
  return (
    <SideCard title="Currency Converter">
      <ChoiceGroup
        label="Base Currency"
        options={CONVERTER_CURRENCIES}
        value={baseCurrency}
        onChange={setBaseCurrency}
        disabled={disabled}
      />
      <p className="mt-3 text-sm text-muted-foreground">
        Selected: {baseCurrency} ({symbol})
      </p>
    </SideCard>
  );
}

/** A label over a row (or column) of buttons of which one, or none, is chosen. */
export function ChoiceGroup<T extends string>({
  label,
  options,
  value,
  onChange,
  disabled = false,
  labelOf = (option) => option,
  vertical = false,
  message,
}: {
  label: string;
  options: readonly T[];
  value: T | null;
  onChange: (value: T) => void;
  disabled?: boolean;
  labelOf?: (option: T) => string;
  vertical?: boolean;
  message?: string | null;
}) {
  const labelId = useId();
  return (
    <div className="flex flex-col gap-2">
      <span id={labelId} className="text-sm font-medium">
        {label}
      </span>
      <div role="group" aria-labelledby={labelId} className={vertical ? "flex flex-col gap-2" : "flex flex-wrap gap-2"}>
        {options.map((option) => (
          <ChoiceButton key={option} pressed={option === value} disabled={disabled} onClick={() => onChange(option)}>
            {labelOf(option)}
          </ChoiceButton>
        ))}
      </div>
      <FieldMessage text={message} />
    </div>
  );
}

/** A button that is on or off (a choice, a toggle). */
export function ChoiceButton({
  pressed,
  disabled,
  onClick,
  children,
}: {
  pressed: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
      className={`rounded-lg border px-3 py-2 text-left text-sm transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${
        pressed
          ? "border-primary bg-primary text-primary-foreground"
          : "border-border bg-background/40 text-foreground hover:border-foreground/40"
      }`}
    >
      {children}
    </button>
  );
}

/** A field's message, in red under it. */
export function FieldMessage({ text }: { text?: string | null }) {
  if (!text) return null;
  return (
    <p data-field-message="" className="text-xs text-fall">
      {text}
    </p>
  );
}

/** A labelled text input with its message; `lead` sits inside the field on the left, `trail` on the right. */
export function TextField({
  label,
  value,
  onChange,
  placeholder,
  message,
  disabled = false,
  upperCase = false,
  numeric = false,
  step,
  lead,
  trail,
  readOnly = false,
}: {
  label: string;
  value: string;
  onChange?: (value: string) => void;
  placeholder?: string;
  message?: string | null;
  disabled?: boolean;
  /** Letters are upper-cased as typed. */
  upperCase?: boolean;
  numeric?: boolean;
  step?: string;
  lead?: ReactNode;
  trail?: ReactNode;
  readOnly?: boolean;
}) {
  const id = useId();
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <div
        className={`flex items-center gap-2 rounded-lg border bg-background/40 px-3 focus-within:border-foreground/40 ${
          message ? "border-fall/60" : "border-border"
        } ${disabled ? "opacity-60" : ""}`}
      >
        {lead && <span className="text-sm text-muted-foreground">{lead}</span>}
        <input
          id={id}
          type={numeric ? "number" : "text"}
          inputMode={numeric ? "decimal" : undefined}
          step={step}
          value={value}
          readOnly={readOnly}
          disabled={disabled}
          placeholder={placeholder}
          aria-invalid={message ? true : undefined}
          onChange={(event) => onChange?.(upperCase ? event.target.value.toUpperCase() : event.target.value)}
          className="min-w-0 flex-1 bg-transparent py-2 text-sm text-foreground outline-none placeholder:text-muted-foreground disabled:cursor-not-allowed"
        />
        {trail}
      </div>
      <FieldMessage text={message} />
    </div>
  );
}

/** "Reset" and the run button, which shows a spinner and `busyLabel` while busy. */
export function FormActions({
  onReset,
  resetDisabled,
  runLabel,
  busyLabel,
  busy,
  runDisabled,
  onRun,
}: {
  onReset: () => void;
  resetDisabled: boolean;
  runLabel: string;
  busyLabel: string;
  busy: boolean;
  runDisabled: boolean;
  onRun: () => void;
}) {
  return (
    <div className="flex items-center justify-end gap-3">
      <button
        type="button"
        onClick={onReset}
        disabled={resetDisabled}
        className="rounded-lg border border-border px-4 py-2 text-sm transition-colors hover:border-foreground/40 disabled:cursor-not-allowed disabled:opacity-50"
      >
        Reset
      </button>
      <button
        type="button"
        onClick={onRun}
        disabled={runDisabled}
        className="flex items-center gap-2 rounded-lg bg-primary px-5 py-2 text-sm font-medium text-primary-foreground transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50"
      >
        {busy && <Spinner size="sm" className="border-primary-foreground border-t-transparent" />}
        {busy ? busyLabel : runLabel}
      </button>
    </div>
  );
}

/** The failure of the last request, in a red box under the form. */
export function ErrorBox({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div role="alert" className="whitespace-pre-wrap break-words rounded-lg border border-fall/40 bg-fall/10 px-4 py-3 text-sm text-fall">
      {text}
    </div>
  );
}

/** Takes the place of the form while the request runs; `onReset`, when given, offers a way to start over. */
export function BusyPanel({ text, onReset }: { text: string; onReset?: () => void }) {
  return (
    <div aria-busy="true" className="flex min-h-64 flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
      <Spinner size="lg" />
      {text}
      {onReset && (
        <button
          type="button"
          onClick={onReset}
          className="mt-2 rounded-lg border border-border px-4 py-2 text-sm text-foreground transition-colors hover:border-foreground/40"
        >
          Reset
        </button>
      )}
    </div>
  );
}

/** A date-time text as the user's local date; the text itself when it does not read as a date. */
export function localDate(text: string): string {
  const time = Date.parse(text);
  if (!Number.isFinite(time)) return text;
  try {
    return new Date(time).toLocaleDateString(displayLocale());
  } catch {
    return new Date(time).toDateString();
  }
}

/** "Verified Analysis • " and the local date, when the result says when it was made. */
export function VerifiedLine({ generatedAt }: { generatedAt?: string | null }) {
  if (typeof generatedAt !== "string" || generatedAt === "") return null;
  return <p className="mt-1 text-xs text-muted-foreground">Verified Analysis • {localDate(generatedAt)}</p>;
}

/** The frame around a result: heading, the verified line, "Back", the result, and the closing disclaimer. */
export function ResultFrame({
  heading,
  generatedAt,
  onBack,
  disclaimer,
  children,
}: {
  heading: string;
  generatedAt?: string | null;
  onBack: () => void;
  disclaimer?: string;
  children: ReactNode;
}) {
  return (
    <div data-tool-result="" className="flex flex-col gap-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-2xl">{heading}</h2>
          <VerifiedLine generatedAt={generatedAt} />
        </div>
        <button
          type="button"
          onClick={onBack}
          className="flex items-center gap-1 rounded-lg border border-border px-3 py-1.5 text-sm transition-colors hover:border-foreground/40"
        >
          <ArrowLeft className="size-4" aria-hidden="true" />
          Back
        </button>
      </div>
      {children}
      {disclaimer && <p className="border-t border-border pt-4 text-xs text-muted-foreground">{disclaimer}</p>}
    </div>
  );
}

type Tone = "rise" | "fall" | "plain";
const TONES: Record<Tone, string> = { rise: "text-rise", fall: "text-fall", plain: "" };

/** A small card with a label over one figure. */
export function StatCard({ label, value, tone = "plain" }: { label: string; value: ReactNode; tone?: Tone }) {
  return (
    <div data-stat={label} className="rounded-xl border border-border bg-background/40 p-4">
      <p className="text-xs uppercase tracking-wide text-muted-foreground">{label}</p>
      <p className={`mt-1 text-2xl font-medium ${TONES[tone]}`}>{value}</p>
    </div>
  );
}

/** A titled block of a result. */
export function ResultSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-2">
      <h3 className="text-lg">{title}</h3>
      {children}
    </section>
  );
}

/** A number with `digits` decimals, or "—" when it is not a finite number. */
export function fixed(value: unknown, digits: number): string {
  return typeof value === "number" && Number.isFinite(value) ? value.toFixed(digits) : "—";
}

/** A value the backend sent to be shown as received: text and finite numbers as they are, else "—". */
export function asReceived(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "—";
}

/** `text` followed by `suffix` ("72" and "%"), or "—" alone when there is no value. */
export function withSuffix(text: string, suffix: string): string {
  return text === "—" ? text : `${text}${suffix}`;
}
