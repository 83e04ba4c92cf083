import { navSections, type SectionId } from './nav-sections';

interface NavRailProps {
  activeSection: SectionId;
  onSelect: (id: SectionId) => void;
}

export function NavRail({ activeSection, onSelect }: NavRailProps) {
  return (
    <nav className="rail" aria-label="主导航">
      {navSections.map((section) => {
        const active = section.id === activeSection;
        return (
          <button
            key={section.id}
            type="button"
            className={active ? 'active' : undefined}
            aria-current={active ? 'page' : undefined}
            onClick={() => onSelect(section.id)}
          >
            <span className="rail-icon" aria-hidden="true">
              {section.icon}
            </span>
            <span className="rail-label">{section.label}</span>
          </button>
        );
      })}
    </nav>
  );
}
