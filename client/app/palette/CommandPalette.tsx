import * as Dialog from "@radix-ui/react-dialog";
import { Search } from "lucide-react";
import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { clearMarketCache } from "../../services/marketCache";
import { sessionStore } from "../../services/storage";
import { useAppAuth } from "../auth/AuthProvider";
import { useCurrency } from "../CurrencyProvider";
import { SUPPORT_TRIGGER_ID } from "../induction/steps";
import { useSidebar } from "../SidebarProvider";
import { useTheme } from "../ThemeProvider";
import { commandsFor, staticCommands, type Command, type CommandEffect } from "./commands";

/** Any part of the application may raise this window event to open the palette. */
export const OPEN_COMMAND_PALETTE_EVENT = "open-command-palette";

/** Carries out what a command does; the palette closes afterwards. */
function useRunEffect() {
  const navigate = useNavigate();
  const { toggleSidebar } = useSidebar();
  const { toggleTheme } = useTheme();
  const { setBaseCurrency } = useCurrency();
  return useCallback(
    (effect: CommandEffect) => {
      switch (effect.kind) {
        case "navigate":
          navigate(effect.to, effect.state ? { state: effect.state } : undefined);
          break;
        case "hand-off":
          sessionStore.write(effect.flag, "1", (failure) => console.warn("[CommandPalette] Could not leave the hand-off flag:", failure));
          navigate(effect.to);
          break;
        case "clear-market-cache":
          clearMarketCache((failure) => console.warn("[CommandPalette] Could not clear a market cache entry:", failure));
          break;
        case "toggle-sidebar":
          toggleSidebar();
          break;
        case "open-help":
          document.getElementById(SUPPORT_TRIGGER_ID)?.click();
          break;
        case "toggle-theme":
          toggleTheme();
          break;
        case "set-currency":
          setBaseCurrency(effect.currency);
          break;
      }
    },
    [navigate, toggleSidebar, toggleTheme, setBaseCurrency],
  );
}

/**
 * The keyboard launcher over the working frame: Ctrl+K (or Meta+K) or the window event
 * "open-command-palette" opens it, typing narrows the commands, arrows choose and Enter runs one.
 * Focus stays inside while it is open and returns where it was when it closes.
 */
export function CommandPalette() {
  const { isSignedIn } = useAppAuth();
  const { theme } = useTheme();
  const { baseCurrency } = useCurrency();
  const runEffect = useRunEffect();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();

  const entries = useMemo(() => commandsFor(query, staticCommands(theme, baseCurrency)), [query, theme, baseCurrency]);

  // Where the focus was before the palette opened; it goes back there when the palette closes.
  const returnFocus = useRef<HTMLElement | null>(null);

  const changeOpen = useCallback((next: boolean) => {
    // Opening afresh (the list exists only while the palette is open): note where the focus was.
    if (next && !list.current) {
      const focused = document.activeElement;
      returnFocus.current = focused instanceof HTMLElement && focused !== document.body ? focused : null;
    }
    setOpen(next);
    setSelected(0);
    if (!next) setQuery("");
  }, []);

  // The shortcut works for the palette's whole life, open or closed. The generation lock swallows
  // Ctrl and Meta keys before this listener can hear them.
  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "k") return;
      event.preventDefault();
      changeOpen(true);
      input.current?.focus();
    };
    const onOpenEvent = () => changeOpen(true);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(OPEN_COMMAND_PALETTE_EVENT, onOpenEvent);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(OPEN_COMMAND_PALETTE_EVENT, onOpenEvent);
    };
  }, [changeOpen]);

  // Keep the chosen entry in view while the arrows walk the list.
  useEffect(() => {
    list.current?.querySelector(`[data-index="${selected}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  const run = (command: Command | undefined) => {
    if (!command) return;
    changeOpen(false);
    runEffect(command.effect);
  };

  const onInputKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected((current) => Math.min(current + 1, Math.max(0, entries.length - 1)));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected((current) => Math.max(current - 1, 0));
    } else if (event.key === "Enter") {
      event.preventDefault();
      run(entries[selected]);
    }
  };

  if (!isSignedIn) return null;
  const optionId = (index: number) => `${listId}-option-${index}`;
  return (
    <Dialog.Root open={open} onOpenChange={changeOpen}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-[950] rounded-[var(--radius-window)] bg-black/40 backdrop-blur-[2px]" />
        <Dialog.Content
          aria-describedby={undefined}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            input.current?.focus();
          }}
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            const target = returnFocus.current;
            returnFocus.current = null;
            if (target?.isConnected) target.focus();
          }}
          className="fixed top-[18%] left-1/2 z-[951] w-[min(36rem,calc(100vw-2rem))] -translate-x-1/2 overflow-hidden rounded-2xl border border-border bg-background text-foreground shadow-2xl"
        >
          <Dialog.Title className="sr-only">Command palette</Dialog.Title>
          <label className="flex items-center gap-3 border-b border-border px-4">
            <Search aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
            <input
              ref={input}
              role="combobox"
              aria-expanded="true"
              aria-controls={listId}
              aria-activedescendant={entries.length > 0 ? optionId(selected) : undefined}
              aria-autocomplete="list"
              aria-label="Type a command"
              placeholder="Type a command"
              value={query}
              onChange={(event) => {
                setQuery(event.target.value);
                setSelected(0);
              }}
              onKeyDown={onInputKeyDown}
              spellCheck={false}
              autoComplete="off"
              className="h-12 w-full bg-transparent text-sm outline-none placeholder:text-muted-foreground"
            />
            <kbd className="hidden rounded border border-border px-1.5 py-0.5 font-mono text-[10px] text-muted-foreground sm:block">ESC</kbd>
          </label>
          <div ref={list} id={listId} role="listbox" aria-label="Commands" className="max-h-[18rem] overflow-y-auto p-1.5">
            {entries.length === 0 ? (
              <p className="px-3 py-6 text-center text-sm text-muted-foreground">No commands found</p>
            ) : (
              entries.map((command, index) => (
                <div
                  key={command.id}
                  id={optionId(index)}
                  role="option"
                  aria-selected={index === selected}
                  data-index={index}
                  data-command={command.id}
                  onMouseMove={() => index !== selected && setSelected(index)}
                  onClick={() => run(command)}
                  className={`flex cursor-pointer flex-col gap-0.5 rounded-lg px-3 py-2 ${index === selected ? "bg-accent text-accent-foreground" : ""}`}
                >
                  <span className="font-mono text-[9px] tracking-widest text-muted-foreground uppercase">{command.section}</span>
                  <span className="text-sm">{command.label}</span>
                </div>
              ))
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
