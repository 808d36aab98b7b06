// The Account page: whether this installation is signed in; browser sign-in and sign-out.
import { Button, Paper, Skeleton, Stack, Text, Title } from "@mantine/core";
import { useState } from "react";
import { invoke } from "../core";
import { EVENTS } from "../events";
import type { AccountStatus } from "../types";
import { AppMark } from "../ui/AppMark";
import { useCoreEvent } from "../ui/useCoreEvent";
import { useShownRef, useWhenShown } from "../ui/pageShown";

const TOKENS_HINT = "Your sign-in tokens stay in this desktop's keyring (Secret Service).";
const NO_ACCOUNT_HINT = "No account yet? Create one in the browser after you continue.";

export function isErrorMessage(text: string): boolean {
  return /fail|error/i.test(text);
}

export function AccountPage() {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [signingIn, setSigningIn] = useState(false);
  const [signInError, setSignInError] = useState<string | null>(null);
  const stillShown = useShownRef();

  useWhenShown(() => {
    invoke<AccountStatus>("get_session")
      .then((s) => stillShown.current && setStatus(s))
      .catch(() => {});
    // Shown again, the page starts as it did when first made, with the status it shows until
    // the new one arrives.
    return () => {
      setBusy(false);
      setMessage("");
      setSigningIn(false);
      setSignInError(null);
    };
  });

  useCoreEvent<AccountStatus>(EVENTS.session, (s) => {
    setStatus(s);
    setSigningIn(false);
  });

  const signOut = async () => {
    setBusy(true);
    setMessage("");
    try {
      const s = await invoke<AccountStatus>("sign_out");
      if (stillShown.current) setStatus(s);
    } catch (e) {
      if (stillShown.current) setMessage(String(e));
    }
    if (stillShown.current) setBusy(false);
  };

  const signIn = async () => {
    setSigningIn(true);
    setSignInError(null);
    try {
      // The browser opens; the outcome arrives later as a session event.
      await invoke("start_desktop_sign_in");
    } catch (e) {
      if (!stillShown.current) return;
      setSignInError(String(e));
      setSigningIn(false);
    }
  };

  return (
    <Stack gap="md" pt="md">
      <Title order={1} size="h2">Account</Title>
      {!status && (
        <Stack gap="sm" data-testid="account-placeholder">
          <Skeleton height={24} radius="md" />
          <Skeleton height={24} radius="md" />
        </Stack>
      )}
      {status?.signedIn && (
        <Paper withBorder radius="lg" p="lg" data-testid="account-session">
          <Title order={2} size="h4">Session</Title>
          <Stack gap="xs" mt="xs">
            {status.email && <Text data-testid="account-email">{status.email}</Text>}
            <Text size="sm" c="dimmed">
              {TOKENS_HINT}
            </Text>
            <div>
              <Button variant="default" color="red" onClick={() => void signOut()} disabled={busy}>
                Sign out
              </Button>
            </div>
          </Stack>
        </Paper>
      )}
      {status && !status.signedIn && (
        <Paper withBorder radius="lg" p="xl" data-testid="account-sign-in">
          <Stack align="center" gap="xs">
            <AppMark size={44} />
            <Title order={2} size="h3">Velmora Ondrel</Title>
            <Text size="sm" c="dimmed">
              {NO_ACCOUNT_HINT}
            </Text>
            {signInError !== null && (
              <Text size="sm" c="red" data-testid="account-sign-in-error">
                {signInError}
              </Text>
            )}
            <Button onClick={() => void signIn()} disabled={signingIn}>
              {signingIn ? "Opening browser…" : "Sign in"}
            </Button>
          </Stack>
        </Paper>
      )}
      {message !== "" && (
        <Text size="sm" c={isErrorMessage(message) ? "red" : undefined} data-testid="account-message" data-error={isErrorMessage(message) || undefined}>
          {message}
        </Text>
      )}
    </Stack>
  );
}
