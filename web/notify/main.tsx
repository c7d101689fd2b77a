import "../ui/fonts";
import { createRoot } from "react-dom/client";
import { NotifyWindow } from "./NotifyWindow";

createRoot(document.getElementById("root")!).render(<NotifyWindow />);
