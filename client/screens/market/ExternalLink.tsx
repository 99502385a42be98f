import type { MouseEvent, ReactNode } from "react";
import { openUrl } from "../../desktop/host";
import { externalLinkUrl } from "./stockDetail";

/**
 * Opens an http or https address from the backend in the system's default browser; when the shell
 * refuses it, in a new window of the web view instead.
 */
export function openExternal(href: string): void {
  openUrl(href).catch((failure: unknown) => {
    console.warn("[StockDetail] Opening the link in the browser failed; opening a window instead:", failure);
    window.open(href, "_blank", "noopener,noreferrer");
  });
}

/**
 * A link to an outside address, or its content as plain text when the address is not http or https
 * (a "javascript:" link from the backend must never run inside the app).
 */
export function ExternalLink({ url, children, className = "" }: { url: unknown; children: ReactNode; className?: string }) {
  const href = externalLinkUrl(url);
  if (href === null) return <span className={className}>{children}</span>;
  const open = (event: MouseEvent) => {
    event.preventDefault();
    openExternal(href);
  };
  return (
    <a href={href} onClick={open} rel="noopener noreferrer" referrerPolicy="no-referrer" className={className}>
      {children}
    </a>
  );
}
