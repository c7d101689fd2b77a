import { Component, type ReactNode } from "react";
import { House, RotateCw } from "lucide-react";
import { Button } from "./Button";

export const drawFailedTitle = "Не удалось показать эту страницу";
export const drawFailedText = "Что-то пошло не так. Попробуйте ещё раз или вернитесь на главную.";

export interface ErrorBoundaryProps {
  children?: ReactNode;
  /** Asked before the part is drawn again (to fetch its data afresh, say). */
  onRetry?: () => void;
  /** Leaves for the home screen; without it no such way is offered. */
  onHome?: () => void;
  /** Drawn above the failure, outside the part that failed (the window's title bar). */
  frame?: ReactNode;
}

interface State {
  failed: boolean;
}

/** A fault while drawing its part shows a failure with a way back, never an empty window. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  private readonly retry = () => {
    this.props.onRetry?.();
    this.setState({ failed: false });
  };

  private readonly home = () => {
    this.props.onHome?.();
    this.setState({ failed: false });
  };

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <>
        {this.props.frame}
        <div className="empty page-enter" role="alert">
          <h3>{drawFailedTitle}</h3>
          <div className="empty-body muted">{drawFailedText}</div>
          <div className="row">
            <Button icon={<RotateCw size={16} />} onClick={this.retry}>
              Повторить
            </Button>
            {this.props.onHome ? (
              <Button variant="ghost" icon={<House size={16} />} onClick={this.home}>
                На главную
              </Button>
            ) : null}
          </div>
        </div>
      </>
    );
  }
}
