// The application mark: a microphone in a rounded square.
export function AppMark({ size = 32 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <rect width="32" height="32" rx="9" fill="#14213d" />
      <rect x="12" y="6" width="8" height="13" rx="4" fill="#22d3ee" />
      <path d="M9 15a7 7 0 0 0 14 0" fill="none" stroke="#22d3ee" strokeWidth="2" strokeLinecap="round" />
      <path d="M16 22v4" stroke="#22d3ee" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}
