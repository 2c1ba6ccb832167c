import { Suspense, useState } from "react";
import { homeSections, preloadInactiveHomeSections, sectionComponent } from "./homeSections";

export { preloadInactiveHomeSections };

// The main window: a navigation column and the chosen section.
export default function HomePage() {
  const [activeId, setActiveId] = useState(homeSections[0]!.id);
  const active = homeSections.find((section) => section.id === activeId) ?? homeSections[0]!;
  const Section = sectionComponent(active);
  return (
    <div className="vq-shell" data-page="home">
      <nav className="vq-nav" aria-label="Sections">
        <div className="vq-brand">Vel Quist</div>
        {homeSections.map((section) => (
          <button
            key={section.id}
            type="button"
            data-section={section.id}
            aria-current={section.id === active.id ? "page" : undefined}
            onClick={() => setActiveId(section.id)}
          >
            {section.title}
          </button>
        ))}
      </nav>
      <main className="vq-main">
        <Suspense fallback={null}>
          <Section />
        </Suspense>
      </main>
    </div>
  );
}
