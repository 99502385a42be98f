import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { ExternalLink } from "./ExternalLink";

// Headings of an analysis are in the body face: the page's own headings take the display face from
// a rule that no utility class outweighs.
const BODY_FACE = { fontFamily: "var(--font-sans)" };

/** Links open outside the app, and only when they are http or https. */
const INTERACTIVE: Components = {
  h1: ({ children }) => <h1 style={BODY_FACE}>{children}</h1>,
  h2: ({ children }) => <h2 style={BODY_FACE}>{children}</h2>,
  h3: ({ children }) => <h3 style={BODY_FACE}>{children}</h3>,
  a: ({ href, children }) => (
    <ExternalLink url={href} className="underline underline-offset-2 hover:text-foreground">
      {children}
    </ExternalLink>
  ),
};

/** Headings, lists, tables and code of the rendered text, in the page's own look. */
const MARKDOWN_LOOK = [
  "space-y-2 text-sm leading-relaxed",
  "[&_h1]:text-lg [&_h2]:text-base [&_h3]:text-sm [&_h4]:text-sm",
  "[&_h1]:font-semibold [&_h2]:font-semibold [&_h3]:font-semibold [&_h4]:font-semibold",
  "[&_ul]:list-disc [&_ol]:list-decimal [&_ul]:pl-5 [&_ol]:pl-5 [&_li]:my-0.5",
  "[&_table]:w-full [&_table]:border-collapse [&_table]:text-xs",
  "[&_th]:border [&_td]:border [&_th]:border-border [&_td]:border-border [&_th]:px-2 [&_td]:px-2 [&_th]:py-1 [&_td]:py-1",
  "[&_th]:text-left [&_th]:bg-secondary/50",
  "[&_code]:rounded [&_code]:bg-secondary [&_code]:px-1 [&_code]:font-mono [&_code]:text-xs",
  "[&_strong]:font-semibold",
].join(" ");

/** Markdown of an analysis with GitHub tables; raw HTML in the text is dropped, never rendered. */
export function AnalysisMarkdown({ text, className = "" }: { text: string; className?: string }) {
  return (
    <div data-markdown="" className={`${MARKDOWN_LOOK} ${className}`}>
      <Markdown remarkPlugins={[remarkGfm]} skipHtml components={INTERACTIVE}>
        {text}
      </Markdown>
    </div>
  );
}
