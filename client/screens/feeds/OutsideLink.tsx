import { ExternalLink } from "lucide-react";
import type { ReactNode } from "react";
import { isOpenableWebUrl } from "../../desktop/host";

/**
 * A link to a document outside the application (a filing, the source of a signal). It opens in the
 * user's browser, without opener or referrer; the host turns the new-window click into its
 * open-URL call. An address the host would refuse is drawn as plain text instead of a dead link.
 */
export function OutsideLink({ href, children, className = "" }: { href: string | undefined; children: ReactNode; className?: string }) {
  const body = (
    <>
      {children}
      <ExternalLink aria-hidden="true" className="size-3 shrink-0" />
    </>
  );
  if (!isOpenableWebUrl(href)) {
    return (
      <span data-unopenable-link="" title={href} className={`inline-flex min-w-0 items-center gap-1 opacity-60 ${className}`}>
        {children}
      </span>
    );
  }
  return (
    <a
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      referrerPolicy="no-referrer"
      className={`inline-flex min-w-0 items-center gap-1 transition-colors hover:text-foreground hover:underline ${className}`}
    >
      {body}
    </a>
  );
}
