import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "@fontsource/jetbrains-mono/400.css";
import "@fontsource/jetbrains-mono/700.css";
import "@mantine/core/styles.css";
import "./global.css";

import { MantineProvider } from "@mantine/core";
import { createRoot } from "react-dom/client";
import { windowLabel } from "./core";
import { MainWindow } from "./frame/MainWindow";
import { StatusPill } from "./pill/StatusPill";
import { cssVariablesResolver, theme } from "./theme";

const overlay = windowLabel() === "overlay";

createRoot(document.getElementById("root")!).render(
  <MantineProvider theme={theme} cssVariablesResolver={cssVariablesResolver} defaultColorScheme="light">
    {overlay ? <StatusPill /> : <MainWindow />}
  </MantineProvider>,
);
