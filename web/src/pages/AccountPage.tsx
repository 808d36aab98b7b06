import { Title } from "@mantine/core";

export function AccountPage() {
  return <Title order={2} pt="md">Account</Title>;
}
