export function LoadingView() {
  return (
    <div className="loading-view">
      <img src="/logo.svg" width={96} height={96} alt="Pelmoran" />
    </div>
  );
}
