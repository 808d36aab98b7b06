import { Title } from "@mantine/core";

export function SettingsPage({ spotlight }: { spotlight: boolean }) {
  return (
    <Title order={2} pt="md" className={spotlight ? "vo-spotlight" : undefined}>
      Settings
    </Title>
  );
}
