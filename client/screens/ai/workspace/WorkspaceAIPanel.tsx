import { Brain, Send, Trash2, User } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useAIGeneration } from "../../../app/AIGenerationProvider";
import { Spinner } from "../../../app/Spinner";
import { workspaceService, type WorkspaceMessage } from "../../../services/workspaceService";
import { TypewriterPrompt } from "../TypewriterPrompt";
import type { WorkspaceStore } from "./workspaceStore";

const CLEAR_COMMANDS = new Set(["clear", "/clear"]);

/**
 * The Quant Assistant: the chat beside the grid. A request goes to the assistant with the grid as
 * it stands and the chat; its answer writes cells, charts and a reply into the document.
 */
export function WorkspaceAIPanel({ store, messages }: { store: WorkspaceStore; messages: WorkspaceMessage[] }) {
  const { isGenerating, setGenerating } = useAIGeneration();
  const [input, setInput] = useState("");
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [messages]);

  const confirmClear = () => {
    toast("Clear Workspace?", {
      description: "Would you like to reset the entire grid and chat history?",
      action: {
        label: "Clear All",
        onClick: () => {
          store.clearWorkspace();
          setInput("");
        },
      },
      cancel: { label: "Cancel", onClick: () => setInput("") },
    });
  };

  const send = async () => {
    const query = input.trim();
    if (query === "" || sendingRef.current) return;
    if (CLEAR_COMMANDS.has(query.toLowerCase())) {
      confirmClear();
      return;
    }
    setInput("");
    sendingRef.current = true;
    setSending(true);
    setGenerating(true);
    try {
      const history = store.addUserMessage(query);
      const answer = await workspaceService.ask({ query, grid: store.document.cells, messages: history, context: {} });
      if (answer.kind === "reply") {
        store.applyAI(answer.reply);
      } else if (answer.kind === "failed") {
        console.error("Workspace AI error", answer.reason);
        toast.error("The Quant Assistant did not answer", { description: answer.reason });
      }
    } catch (failure) {
      console.error("Workspace AI error", failure);
    } finally {
      sendingRef.current = false;
      setSending(false);
      setGenerating(false);
    }
  };

  return (
    <aside aria-label="Quant Assistant" className="flex h-full min-h-0 flex-col overflow-hidden rounded-lg border border-border bg-background">
      <header className="flex items-center justify-between border-b border-border px-4 py-3">
        <div className="flex items-center gap-2">
          <Brain className="size-4 text-rise" />
          <div>
            <h2 className="text-sm font-semibold">Quant Assistant</h2>
            <p className="text-[11px] uppercase tracking-wider text-muted-foreground">Model Engine</p>
          </div>
        </div>
        <button
          type="button"
          title="Clear Chat History"
          aria-label="Clear Chat History"
          disabled={sending || messages.length === 0}
          onClick={() => store.clearChat()}
          className="rounded p-1.5 text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-40"
        >
          <Trash2 className="size-4" />
        </button>
      </header>
      <div ref={list} data-chat="" className="min-h-0 flex-1 space-y-3 overflow-y-auto px-4 py-4">
        {messages.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
            <p className="text-sm text-muted-foreground">Describe your trade model or workflow.</p>
            <TypewriterPrompt />
          </div>
        ) : (
          messages.map((message, index) => <MessageBubble key={`${message.timestamp}-${index}`} message={message} />)
        )}
        {sending || isGenerating ? (
          <div data-pending="" className="flex animate-pulse items-start gap-2">
            <span className="flex size-6 shrink-0 items-center justify-center rounded-full bg-secondary">
              <Brain className="size-3.5 text-rise" />
            </span>
            <div className="flex items-center gap-2 rounded-lg bg-secondary px-3 py-2 text-xs text-muted-foreground">
              <Spinner size="sm" /> Building the model...
            </div>
          </div>
        ) : null}
      </div>
      <div className="border-t border-border p-3">
        <div className="flex items-end gap-2">
          <textarea
            aria-label="Message Quant Assistant"
            placeholder="Message Quant Assistant..."
            rows={2}
            value={input}
            disabled={sending}
            onChange={(event) => setInput(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
                event.preventDefault();
                void send();
              }
            }}
            className="min-h-[2.5rem] flex-1 resize-none rounded-md border border-border bg-secondary/40 px-3 py-2 text-sm outline-none focus:border-primary/60 disabled:opacity-60"
          />
          <button
            type="button"
            title="Send"
            aria-label="Send"
            disabled={sending || input.trim() === ""}
            onClick={() => void send()}
            className="flex size-9 items-center justify-center rounded-md bg-primary text-primary-foreground disabled:opacity-40"
          >
            <Send className="size-4" />
          </button>
        </div>
        <p className="mt-2 text-[11px] text-muted-foreground">AI executes models directly into your grid.</p>
      </div>
    </aside>
  );
}

function MessageBubble({ message }: { message: WorkspaceMessage }) {
  const mine = message.role === "user";
  return (
    <div data-message={message.role} className={`flex items-start gap-2 ${mine ? "flex-row-reverse" : ""}`}>
      <span className="flex size-6 shrink-0 items-center justify-center rounded-full bg-secondary">
        {mine ? <User className="size-3.5" /> : <Brain className="size-3.5 text-rise" />}
      </span>
      <div
        className={`max-w-[85%] whitespace-pre-wrap break-words rounded-lg px-3 py-2 text-sm ${
          mine ? "bg-primary text-primary-foreground" : "bg-secondary text-secondary-foreground"
        }`}
      >
        {message.content}
      </div>
    </div>
  );
}
