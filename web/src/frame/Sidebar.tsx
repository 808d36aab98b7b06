import { UnstyledButton } from "@mantine/core";
import {
  IconAdjustments,
  IconBook2,
  IconChartBar,
  IconHistory,
  IconSettings,
  IconUserCircle,
} from "@tabler/icons-react";
import type { ComponentType } from "react";
import { SIDEBAR_NAVY } from "../theme";
import type { PageName } from "../types";
import { AppMark } from "../ui/AppMark";

interface NavItem {
  page: PageName;
  name: string;
  Icon: ComponentType<{ size?: number; stroke?: number }>;
}

const NAV_GROUPS: NavItem[][] = [
  [
    { page: "history", name: "History", Icon: IconHistory },
    { page: "usage", name: "Usage", Icon: IconChartBar },
    { page: "profiles", name: "Profiles", Icon: IconAdjustments },
    { page: "vocabulary", name: "Vocabulary", Icon: IconBook2 },
  ],
  [
    { page: "account", name: "Account", Icon: IconUserCircle },
    { page: "settings", name: "Settings", Icon: IconSettings },
  ],
];

export const SIDEBAR_WIDTH = 228;
export const SIDEBAR_COLLAPSED_WIDTH = 72;

export function Sidebar(props: { page: PageName; expanded: boolean; onNavigate: (p: PageName) => void }) {
  const { page, expanded, onNavigate } = props;
  return (
    <nav
      aria-label="Main"
      style={{
        width: expanded ? SIDEBAR_WIDTH : SIDEBAR_COLLAPSED_WIDTH,
        flex: "none",
        background: SIDEBAR_NAVY,
        color: "#e6ebf5",
        display: "flex",
        flexDirection: "column",
        padding: "14px 10px",
        gap: 6,
        boxSizing: "border-box",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "4px 8px 14px" }}>
        <AppMark size={expanded ? 32 : 36} />
        {expanded && <span style={{ fontWeight: 700, fontSize: 16 }}>Velmora Ondrel</span>}
      </div>
      {NAV_GROUPS.map((group, gi) => (
        <div
          key={gi}
          style={{
            display: "flex",
            flexDirection: "column",
            gap: 2,
            marginTop: gi > 0 ? "auto" : 0,
          }}
        >
          {group.map(({ page: p, name, Icon }) => {
            const active = p === page;
            return (
              <UnstyledButton
                key={p}
                onClick={() => onNavigate(p)}
                aria-label={name}
                aria-current={active ? "page" : undefined}
                title={expanded ? undefined : name}
                data-active={active || undefined}
                style={{
                  display: "flex",
                  alignItems: "center",
                  justifyContent: expanded ? "flex-start" : "center",
                  gap: 12,
                  padding: "9px 12px",
                  borderRadius: 8,
                  color: active ? "#ffffff" : "#b8c2d8",
                  background: active ? "rgba(34, 211, 238, 0.16)" : "transparent",
                  fontWeight: active ? 600 : 500,
                  fontSize: 14,
                }}
              >
                <Icon size={20} stroke={1.8} />
                {expanded && <span>{name}</span>}
              </UnstyledButton>
            );
          })}
        </div>
      ))}
    </nav>
  );
}
