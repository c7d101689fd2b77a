import "../ui/fonts";
import { createRoot } from "react-dom/client";
import { limitContextMenu } from "../ui/contextMenu";
import { NotifyWindow } from "./NotifyWindow";

limitContextMenu();
createRoot(document.getElementById("root")!).render(<NotifyWindow />);
