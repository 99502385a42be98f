// Turns the share snapshot into a PNG picture: the card rendered to static HTML, wrapped as foreign
// content in a 1080 × 1080 SVG with the page's fonts embedded (an SVG drawn as an image may fetch
// nothing), decoded as an image, drawn on a canvas at twice the size or more, exported as PNG.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import poppins400 from "@fontsource/poppins/files/poppins-latin-400-normal.woff2?url";
import poppins600 from "@fontsource/poppins/files/poppins-latin-600-normal.woff2?url";
import poppinsCurrency400 from "@fontsource/poppins/files/poppins-latin-ext-400-normal.woff2?url";
import poppinsCurrency600 from "@fontsource/poppins/files/poppins-latin-ext-600-normal.woff2?url";
import caslon400 from "@fontsource/libre-caslon-display/files/libre-caslon-display-latin-400-normal.woff2?url";
import { SNAPSHOT_SIZE, SnapshotCard, type SnapshotInputs } from "./SnapshotCard";

export const WRAPPER_FONTS = "system-ui, -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial";

interface EmbeddedFont {
  family: string;
  weight: number;
  url: string;
  /** Only these characters are taken from the file (the currency signs of the extended set). */
  unicodeRange?: string;
}

const FONTS: readonly EmbeddedFont[] = [
  { family: "Poppins", weight: 400, url: poppins400 },
  { family: "Poppins", weight: 600, url: poppins600 },
  { family: "Poppins", weight: 400, url: poppinsCurrency400, unicodeRange: "U+20A0-20C0" },
  { family: "Poppins", weight: 600, url: poppinsCurrency600, unicodeRange: "U+20A0-20C0" },
  { family: "Libre Caslon Display", weight: 400, url: caslon400 },
];

/** The scale the picture is drawn at: the display's whole pixel ratio, and never below 2. */
export function snapshotScale(devicePixelRatio: number | undefined): number {
  const ratio = typeof devicePixelRatio === "number" && Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 2;
  return Math.max(2, Math.floor(ratio));
}

/** Base64 of the bytes, in slices small enough for the argument list of fromCharCode. */
function base64OfBytes(bytes: Uint8Array): string {
  let binary = "";
  const slice = 0x8000;
  for (let i = 0; i < bytes.length; i += slice) binary += String.fromCharCode(...bytes.subarray(i, i + slice));
  return btoa(binary);
}

export function svgDataUrl(svg: string): string {
  return `data:image/svg+xml;base64,${base64OfBytes(new TextEncoder().encode(svg))}`;
}

// The font rules with the files inlined, read once per page life; a failed read is tried again.
let fontRules: Promise<string> | null = null;

async function readFontRule(font: EmbeddedFont): Promise<string> {
  const response = await fetch(font.url);
  if (!response.ok) throw new Error(`font ${font.url} answered ${response.status}`);
  const data = base64OfBytes(new Uint8Array(await response.arrayBuffer()));
  const range = font.unicodeRange ? `unicode-range:${font.unicodeRange};` : "";
  return `@font-face{font-family:'${font.family}';font-style:normal;font-weight:${font.weight};src:url(data:font/woff2;base64,${data}) format('woff2');${range}}`;
}

/** The @font-face rules of the snapshot's fonts with their files inlined; empty when they cannot be read. */
export function embeddedFontRules(): Promise<string> {
  fontRules ??= Promise.all(FONTS.map(readFontRule))
    .then((rules) => rules.join(""))
    .catch((failure: unknown) => {
      // The picture is still made, in the system's fonts.
      console.warn("[Snapshot] The fonts could not be embedded:", failure);
      fontRules = null;
      return "";
    });
  return fontRules;
}

/**
 * The card as one XHTML block of 1080 × 1080 in the given colours. The HTML is parsed and written
 * out again as XML: foreign content in SVG must be well-formed (void elements closed, no HTML-only
 * entities).
 */
export function snapshotXhtml(inputs: SnapshotInputs, fontCss: string): string {
  const markup = renderToStaticMarkup(createElement(SnapshotCard, inputs));
  const block = document.createElement("div");
  block.setAttribute(
    "style",
    `width:${SNAPSHOT_SIZE}px;height:${SNAPSHOT_SIZE}px;margin:0;background:${inputs.background};color:${inputs.textColour};font-family:${WRAPPER_FONTS};`,
  );
  if (fontCss) {
    const style = document.createElement("style");
    style.textContent = fontCss;
    block.appendChild(style);
  }
  const content = document.createElement("div");
  content.innerHTML = markup;
  block.append(...content.childNodes);
  // XML knows no "&nbsp;": a serializer that writes it (as some do for U+00A0) breaks the picture.
  return new XMLSerializer().serializeToString(block).replace(/&nbsp;/g, "&#160;");
}

/** The whole picture as SVG text. */
export function snapshotSvg(xhtml: string): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${SNAPSHOT_SIZE}" height="${SNAPSHOT_SIZE}" viewBox="0 0 ${SNAPSHOT_SIZE} ${SNAPSHOT_SIZE}">` +
    `<foreignObject x="0" y="0" width="${SNAPSHOT_SIZE}" height="${SNAPSHOT_SIZE}">${xhtml}</foreignObject></svg>`
  );
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Failed to load generated SVG image"));
    image.src = src;
  });
}

/** Waits until the page's fonts are loaded; a failure to wait is ignored. */
async function pageFontsReady(): Promise<void> {
  try {
    await document.fonts?.ready;
  } catch {
    // Drawing with whatever fonts are there is better than no picture.
  }
}

/** The snapshot as a PNG picture of 1080 × scale pixels square. */
export async function renderSnapshotPng(inputs: SnapshotInputs, scale: number): Promise<Blob> {
  await pageFontsReady();
  const xhtml = snapshotXhtml(inputs, await embeddedFontRules());
  const image = await loadImage(svgDataUrl(snapshotSvg(xhtml)));
  // Embedded fonts finish decoding after the load event in some engines; decoding first keeps the
  // picture from being drawn in fallback fonts.
  await image.decode?.().catch(() => undefined);
  const canvas = document.createElement("canvas");
  canvas.width = SNAPSHOT_SIZE * scale;
  canvas.height = SNAPSHOT_SIZE * scale;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Failed to get canvas context");
  context.scale(scale, scale);
  context.drawImage(image, 0, 0, SNAPSHOT_SIZE, SNAPSHOT_SIZE);
  return new Promise<Blob>((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Canvas toBlob returned null"))), "image/png");
  });
}
