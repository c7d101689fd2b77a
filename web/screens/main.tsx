import "../ui/fonts";
import "../ui/styles.css";
import { createRoot } from "react-dom/client";
import { Root } from "./app";

createRoot(document.getElementById("root")!).render(<Root />);
