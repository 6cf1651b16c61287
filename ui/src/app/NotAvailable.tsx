import { Icon } from "./icons";
export function NotAvailable({ title }: { title: string }) {
  return (
    <section className="screen">
      <header className="screen-header">
        <h1>{title}</h1>
      </header>
      <div className="placeholder-panel" role="status">
        <div className="placeholder-icon" aria-hidden>
          <Icon name="clock" size={36} />
        </div>
        <h2>Cet écran n'est pas encore disponible</h2>
        <p>Il arrivera dans une prochaine version de VI-Zaravu. Les autres écrans restent utilisables.</p>
      </div>
    </section>
  );
}
