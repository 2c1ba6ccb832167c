import {
  Book,
  BookA,
  BookOpen,
  Bot,
  Brain,
  Camera,
  Clipboard,
  Cloud,
  FileText,
  Globe,
  Headphones,
  Image,
  Languages,
  Library,
  Link,
  MessageSquare,
  Mic,
  NotebookPen,
  Package,
  Puzzle,
  ScanText,
  Search,
  Sparkles,
  Speech,
  Star,
  Type,
  Volume2,
  WandSparkles,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState } from "react";
import type { CatalogIcon } from "../../extensions/packages/catalogEntries";
import { catalogIconDataUrl } from "../../extensions/packages/mainCatalog";

// The symbols an extension may name ("lucide:<Name>" in a manifest, a
// "symbol" icon in the catalogue); any other name shows the package symbol.
const symbols: Readonly<Record<string, LucideIcon>> = {
  Book,
  BookA,
  BookOpen,
  Bot,
  Brain,
  Camera,
  Clipboard,
  Cloud,
  FileText,
  Globe,
  Headphones,
  Image,
  Languages,
  Library,
  Link,
  MessageSquare,
  Mic,
  NotebookPen,
  Package,
  Puzzle,
  ScanText,
  Search,
  Sparkles,
  Speech,
  Star,
  Type,
  Volume2,
  WandSparkles,
  Zap,
};

const box = "flex size-8 shrink-0 items-center justify-center overflow-hidden rounded-md border border-line bg-white";

function SymbolIcon(props: { name: string }) {
  const Icon = symbols[props.name] ?? Package;
  return (
    <span className={box} data-field="extension-icon" data-icon-kind="symbol" data-icon-name={props.name}>
      <Icon className="size-4.5 text-muted" aria-hidden="true" />
    </span>
  );
}

function Picture(props: { src: string }) {
  return (
    <span className={box} data-field="extension-icon" data-icon-kind="picture">
      <img src={props.src} alt="" className="size-full object-contain" />
    </span>
  );
}

// An installed extension's icon: a picture of its package (a data URL), or a symbol.
export function InstalledIcon(props: { icon: unknown }) {
  const { icon } = props;
  if (typeof icon === "string" && /^data:image\/(png|jpeg|gif|webp|svg\+xml|x-icon|bmp);base64,/.test(icon))
    return <Picture src={icon} />;
  if (typeof icon === "string" && icon.startsWith("lucide:")) return <SymbolIcon name={icon.slice("lucide:".length)} />;
  return <SymbolIcon name="Package" />;
}

// A catalogue entry's icon: its symbol, or its picture once fetched and checked.
export function CatalogEntryIcon(props: { icon?: CatalogIcon }) {
  const { icon } = props;
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    if (icon?.kind !== "png") return;
    let live = true;
    void catalogIconDataUrl(icon).then((url) => live && setSrc(url));
    return () => {
      live = false;
    };
  }, [icon]);
  if (icon?.kind === "symbol") return <SymbolIcon name={icon.name} />;
  return src ? <Picture src={src} /> : <SymbolIcon name="Package" />;
}
