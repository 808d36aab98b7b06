// The parts of the pill's window the page draws on: the mark's circle and the rows of the hover
// stack, each a rounded rectangle in CSS pixels. The host needs them on a desktop without a
// compositing manager, where it shows the window only there. Shadows are left out: without
// blending they would show as dark smudges.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { reportDrawnArea, type DrawnShape } from "../core";

const DRAWN = "[data-testid=pill-mark], [data-testid=pill-chip], [data-testid=pill-hint]";

function radiusOf(e: Element, width: number): number {
  const text = getComputedStyle(e).borderTopLeftRadius;
  const value = parseFloat(text);
  if (!Number.isFinite(value)) return 0;
  return text.endsWith("%") ? (value / 100) * width : value;
}

export function drawnShapes(root: Element): DrawnShape[] {
  return Array.from(root.querySelectorAll(DRAWN), (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height, radius: radiusOf(e, r.width) };
  });
}

/** Reports the drawn area after every render that changed it, and whenever a drawn part resizes (a font that loads). */
export function useDrawnAreaReport(root: RefObject<HTMLElement | null>): void {
  const last = useRef("");
  useLayoutEffect(() => {
    const element = root.current;
    if (!element) return;
    const report = () => {
      const shapes = drawnShapes(element);
      const text = JSON.stringify(shapes);
      if (text === last.current) return;
      last.current = text;
      reportDrawnArea(shapes);
    };
    report();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(report);
    for (const part of element.querySelectorAll(DRAWN)) observer.observe(part);
    return () => observer.disconnect();
  });
}
