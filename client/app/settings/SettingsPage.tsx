import { Database, Info, LogIn, LogOut, PlayCircle, UserRound, Wallet, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { useNavigate } from "react-router";
import { version } from "../../package.json";
import { UpdateControls } from "../../desktop/UpdateControls";
import { displayLocale } from "../../services/locale";
import { clearMarketCache } from "../../services/marketCache";
import { CURRENCIES } from "../../services/money";
import { useAppAuth } from "../auth/AuthProvider";
import { SignInButton, SignOutButton } from "../auth/SessionButtons";
import { useCurrency } from "../CurrencyProvider";
import { TRIGGER_ONBOARDING_EVENT } from "../induction/steps";
import { useMarketData } from "../MarketDataProvider";

/** The currency buttons, in order. */
export const currencyOptions = CURRENCIES;

/** The tour is asked for again this long after the dashboard has been opened. */
export const INDUCTION_REPLAY_DELAY_MS = 100;

const BUTTON =
  "inline-flex items-center gap-2 rounded-lg border border-border px-4 py-2 text-sm transition-colors hover:bg-accent hover:text-accent-foreground";

function Section({ title, line, icon: Icon, children }: { title: string; line?: string; icon: LucideIcon; children: ReactNode }) {
  return (
    <section aria-label={title} className="rounded-2xl border border-border bg-secondary/20 p-6">
      <div className="flex items-start gap-3">
        <Icon aria-hidden="true" className="mt-1 size-4 shrink-0 text-muted-foreground" />
        <div>
          <h2 className="text-2xl">{title}</h2>
          {line && <p className="mt-1 text-sm text-muted-foreground">{line}</p>}
        </div>
      </div>
      <div className="mt-5 pl-7">{children}</div>
    </section>
  );
}

/** When the market data last arrived, as local date and time. */
export function lastUpdateText(lastUpdated: number | null): string {
  if (lastUpdated === null || !Number.isFinite(lastUpdated)) return "Not yet updated";
  const when = new Date(lastUpdated);
  try {
    return when.toLocaleString(displayLocale());
  } catch {
    return when.toLocaleString("en-US");
  }
}

function AccountSection() {
  const { isSignedIn } = useAppAuth();
  return (
    <Section title="Account" icon={UserRound}>
      {isSignedIn ? (
        <div className="flex flex-wrap items-center gap-4">
          <div data-account-card="" className="flex min-w-56 flex-col gap-0.5 rounded-xl border border-border bg-background px-4 py-3">
            <span className="font-mono text-[10px] tracking-widest text-muted-foreground uppercase">Email Address</span>
            <span className="text-sm">Signed in</span>
          </div>
          <SignOutButton>
            <button type="button" className={BUTTON}>
              <LogOut aria-hidden="true" className="size-4" />
              Sign out
            </button>
          </SignOutButton>
        </div>
      ) : (
        <SignInButton>
          <button type="button" className={BUTTON}>
            <LogIn aria-hidden="true" className="size-4" />
            Sign in
          </button>
        </SignInButton>
      )}
    </Section>
  );
}

function CurrencySection() {
  const { baseCurrency, setBaseCurrency } = useCurrency();
  return (
    <Section title="Currency" line="Choose your base currency. Prices update immediately." icon={Wallet}>
      <div role="group" aria-label="Display currency" className="flex flex-wrap gap-2">
        {currencyOptions.map((code) => {
          const chosen = code === baseCurrency;
          return (
            <button
              key={code}
              type="button"
              aria-pressed={chosen}
              onClick={() => setBaseCurrency(code)}
              className={`min-w-16 rounded-lg border px-4 py-2 font-mono text-sm transition-colors ${
                chosen ? "border-primary bg-primary text-primary-foreground" : "border-border hover:bg-accent hover:text-accent-foreground"
              }`}
            >
              {code}
            </button>
          );
        })}
      </div>
    </Section>
  );
}

function DataSection() {
  const { lastUpdated } = useMarketData();
  const clearAndReload = () => {
    clearMarketCache((failure) => console.warn("[SettingsPage] Could not clear a market cache entry:", failure));
    window.location.reload();
  };
  return (
    <Section title="Data & Cache" line="Market data cached daily." icon={Database}>
      <div className="flex flex-wrap items-center justify-between gap-4">
        <p className="text-sm">
          <span className="text-muted-foreground">Last market update </span>
          <span data-last-market-update="" className="font-mono">
            {lastUpdateText(lastUpdated)}
          </span>
        </p>
        <button type="button" onClick={clearAndReload} className={BUTTON}>
          Clear local cache
        </button>
      </div>
    </Section>
  );
}

function InductionSection() {
  const navigate = useNavigate();
  const replay = () => {
    navigate("/dashboard");
    // The page is gone by then; the timer is meant to outlive it.
    setTimeout(() => window.dispatchEvent(new Event(TRIGGER_ONBOARDING_EVENT)), INDUCTION_REPLAY_DELAY_MS);
  };
  return (
    <Section title="Platform Induction" line="Re-watch the platform overview guide." icon={PlayCircle}>
      <button type="button" onClick={replay} className={BUTTON}>
        <PlayCircle aria-hidden="true" className="size-4" />
        Start Induction
      </button>
    </Section>
  );
}

function AboutSection() {
  return (
    <Section title="About" icon={Info}>
      <div className="flex flex-col gap-4">
        <p className="flex flex-col">
          <span className="text-sm font-medium">Orvantide Desktop</span>
          <span className="font-mono text-xs text-muted-foreground">Release v{version}</span>
        </p>
        <UpdateControls />
        <p className="text-xs text-muted-foreground">Market data is delayed and for informational purposes only.</p>
      </div>
    </Section>
  );
}

/** What the user can set or do about the application as a whole; everything applies at once. */
export function SettingsPage() {
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-6 px-8 py-8">
      <header>
        <h1 className="text-4xl">Settings</h1>
        <p className="mt-2 text-sm text-muted-foreground">Configure how Orvantide feels. Preferences are stored locally and apply instantly.</p>
      </header>
      <AccountSection />
      <CurrencySection />
      <DataSection />
      <InductionSection />
      <AboutSection />
    </div>
  );
}
