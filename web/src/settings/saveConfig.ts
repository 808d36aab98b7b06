// Saving the whole settings record, as every page that changes settings does.
import { invoke } from "../core";
import type { AppConfig } from "../types";

/**
 * Saves `cfg`, which a page built on `base`, the record as it read it from the core. The core
 * keeps the vocabulary that others changed after that read (a correction learned from an edit, a
 * term an MCP client added), with the page's own changes on top. Without a base (nothing could
 * be read) the record is saved as it is.
 */
export function saveConfig(cfg: AppConfig, base: AppConfig | null): Promise<unknown> {
  return invoke("save_config", base ? { cfg, base } : { cfg });
}
