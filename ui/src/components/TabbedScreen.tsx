// A screen whose body is one of several tabs: the title, the tab bar and the shown tab.
import { useState, type ComponentType, type ReactNode } from "react";

export interface TabDef {
  id: string;
  label: string;
  el: ComponentType;
}

export function TabbedScreen({ className, title, header, tabs }: { className?: string; title: string; header?: ReactNode; tabs: TabDef[] }) {
  const [tab, setTab] = useState(tabs[0].id);
  const Tab = (tabs.find((t) => t.id === tab) ?? tabs[0]).el;
  return (
    <section className={className ? `screen ${className}` : "screen"}>
      <header className="screen-header">
        <h1>{title}</h1>
        {header}
      </header>
      <div className="tabs" role="tablist">
        {tabs.map((t) => (
          <button key={t.id} role="tab" className="tab" aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        <Tab />
      </div>
    </section>
  );
}
