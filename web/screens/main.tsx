import "../ui/fonts";
import "../ui/styles.css";
import { createRoot } from "react-dom/client";
import { limitContextMenu } from "../ui/contextMenu";
import { Root } from "./app";

limitContextMenu();
createRoot(document.getElementById("root")!).render(<Root />);
