import ReactMarkdown from "react-markdown";

// Plain CommonMark: no plugins, so raw HTML stays text and addresses pass the library's default
// rule (relative, or http, https, irc, ircs, mailto, xmpp; anything else becomes empty).
export function Markdown({ text, className }: { text: string; className?: string }) {
  return (
    <div className={className ? `markdown ${className}` : "markdown"}>
      <ReactMarkdown>{text}</ReactMarkdown>
    </div>
  );
}
