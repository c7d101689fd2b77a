import "../ui/fonts";
import "../ui/styles.css";
import { createRoot } from "react-dom/client";
import { LoadingView } from "./LoadingView";

createRoot(document.getElementById("root")!).render(<LoadingView />);
