import { Title } from "@mantine/core";

export function ProfilesPage() {
  return <Title order={2} pt="md">Profiles</Title>;
}
