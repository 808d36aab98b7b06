import { Title } from "@mantine/core";

export function VocabularyPage() {
  return <Title order={2} pt="md">Vocabulary</Title>;
}
