import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

// Headings, paragraphs, emphasis, lists and tables in the page's own type; tables scroll sideways
// in their own frame instead of widening the card.
const COMPONENTS: Components = {
  h1: ({ children }) => <h4 className="mt-3 text-lg">{children}</h4>,
  h2: ({ children }) => <h4 className="mt-3 text-lg">{children}</h4>,
  h3: ({ children }) => <h4 className="mt-3 text-base font-semibold">{children}</h4>,
  p: ({ children }) => <p className="leading-relaxed">{children}</p>,
  strong: ({ children }) => <strong className="font-semibold text-foreground">{children}</strong>,
  ul: ({ children }) => <ul className="list-disc space-y-1 pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="list-decimal space-y-1 pl-5">{children}</ol>,
  a: ({ children, href }) => (
    <a href={href} target="_blank" rel="noreferrer noopener" className="underline underline-offset-2">
      {children}
    </a>
  ),
  table: ({ children }) => (
    <div data-markdown-table="" className="overflow-x-auto rounded-lg border border-border">
      <table className="w-full border-collapse text-left text-xs">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border-b border-border bg-secondary/40 px-3 py-2 font-semibold">{children}</th>,
  td: ({ children }) => <td className="border-b border-border/60 px-3 py-2">{children}</td>,
};

/**
 * Markdown from an analysis, GitHub flavour (tables, strike-through, task lists). HTML inside the
 * text is dropped, never rendered.
 */
export function Markdown({ text, inline = false }: { text: string; inline?: boolean }) {
  return (
    <div data-markdown="" className={`flex flex-col gap-2 text-sm text-muted-foreground ${inline ? "[&_p]:inline" : ""}`}>
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={COMPONENTS} skipHtml>
        {text}
      </ReactMarkdown>
    </div>
  );
}
