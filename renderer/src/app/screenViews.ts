// Each section the person turns to in the main window is a screen view (sent
// only with consent); the launch's own screen view comes from the analytics start.
import { trackScreenView } from "../observability/analyticsBus";
import { useNavigation } from "../shared/navigationStore";

export function installSectionScreenViews(
  track: (screen: string, source: string) => void = trackScreenView,
  navigation: Pick<typeof useNavigation, "subscribe"> = useNavigation,
): () => void {
  return navigation.subscribe((state, previous) => {
    if (state.section !== previous.section) track(state.section, "navigation");
  });
}
