import { Tabs } from "radix-ui";
import { subDays, startOfDay, endOfDay } from "date-fns";
import { motion } from "motion/react";
import { useEffect, useState } from "react";
import {
  Bar,
  BarChart,
  CartesianGrid,
  Cell,
  Legend,
  Pie,
  PieChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { getDb, isDbInitialized } from "../../core/db";
import { languageName } from "../../core/i18n/displayFormats";
import { useT } from "../../core/i18n/textCatalogue";
import { getStatistics, type Statistics } from "../../history/historyQueries";
import { useHistoryViews } from "../../history/historyStore";
import { missingProviderLabel } from "../../history/mainHistory";
import { Card, PageHeading } from "../../ui/Card";
import { noticeFailure } from "../../core/failureNotice";
import { historyLog } from "../../history/historyLog";

// The chart's hover box and bar highlight in the page's own colours, so the dark theme has no white box.
const themedTooltip = {
  contentStyle: { background: "var(--color-card)", borderColor: "var(--color-line)", color: "var(--color-ink)" },
  labelStyle: { color: "var(--color-muted)" },
  cursor: { fill: "var(--color-line)", fillOpacity: 0.5 },
} as const;

const palette = ["#2563eb", "#16a34a", "#d97706", "#dc2626", "#7c3aed", "#0891b2", "#db2777"];

export function statisticsRange(days: number, now = new Date()) {
  const to = endOfDay(now);
  const from = startOfDay(subDays(now, days - 1));
  const span = to.getTime() - from.getTime();
  return {
    from: Math.floor(from.getTime() / 1000),
    to: Math.floor(to.getTime() / 1000),
    compareFrom: Math.floor((from.getTime() - span - 1) / 1000),
    compareTo: Math.floor(from.getTime() / 1000) - 1,
    hourly: false,
  };
}

function Figure(props: { label: string; value: number; previous: number; field: string }) {
  const t = useT();
  return (
    <Card label={props.label}>
      <div className="text-xs text-muted">{props.label}</div>
      <motion.div
        key={props.value}
        initial={{ opacity: 0.3, y: 4 }}
        animate={{ opacity: 1, y: 0 }}
        className="text-2xl font-semibold"
        data-field={props.field}
      >
        {props.value.toLocaleString()}
      </motion.div>
      <div className="text-xs text-muted">{t("statistics.previous", { count: props.previous.toLocaleString() })}</div>
    </Card>
  );
}

// How much was translated: totals against the period before, translations
// per day, target languages and services.
export function StatisticsPage() {
  const t = useT();
  const revision = useHistoryViews((state) => state.revision);
  const [days, setDays] = useState("7");
  const [stats, setStats] = useState<Statistics | null>(null);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a new history revision recounts
  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    void getStatistics(getDb(), statisticsRange(Number(days)), missingProviderLabel()).then(
      (next) => live && setStats(next),
      (error: unknown) => {
        historyLog("degraded", "statistics-load");
        if (live) noticeFailure("statistics.loadFailed", error);
      },
    );
    return () => {
      live = false;
    };
  }, [days, revision]);

  const langName = (code: string) => languageName(t, code);

  return (
    <div data-page-section="statistics">
      <PageHeading title={t("statistics.title")} lead={t("statistics.lead")} />
      <Tabs.Root value={days} onValueChange={setDays} className="max-w-[880px]">
        <Tabs.List className="mb-4 inline-flex gap-1 rounded-lg bg-line/50 p-1" aria-label={t("statistics.title")}>
          {(["7", "30"] as const).map((value) => (
            // The chosen range in the accent's colour: in the dark theme the card's
            // shade and shadow barely part it from the list behind it.
            <Tabs.Trigger
              key={value}
              value={value}
              data-range={value}
              className="cursor-pointer rounded-md border-0 bg-transparent px-3 py-1 font-[inherit] text-ink data-[state=active]:bg-card data-[state=active]:text-accent data-[state=active]:shadow-sm"
            >
              {t(value === "7" ? "statistics.range7" : "statistics.range30")}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {stats && (
          <div className="flex flex-col gap-4">
            <div className="grid grid-cols-3 gap-4">
              <Figure
                label={t("statistics.translations")}
                value={stats.count}
                previous={stats.compare.count}
                field="statistics-count"
              />
              <Figure
                label={t("statistics.words")}
                value={stats.words}
                previous={stats.compare.words}
                field="statistics-words"
              />
              <Figure
                label={t("statistics.characters")}
                value={stats.characters}
                previous={stats.compare.characters}
                field="statistics-characters"
              />
            </div>
            <Card label={t("statistics.trend")} title={t("statistics.trend")}>
              <div className="h-56" data-chart="trend">
                <ResponsiveContainer width="100%" height="100%">
                  <BarChart data={stats.trend} margin={{ top: 8, right: 8, bottom: 0, left: -16 }}>
                    <CartesianGrid strokeDasharray="3 3" stroke="#e2e8f0" vertical={false} />
                    <XAxis dataKey="label" tick={{ fontSize: 11 }} tickFormatter={(label: string) => label.slice(5)} />
                    <YAxis allowDecimals={false} tick={{ fontSize: 11 }} />
                    <Tooltip {...themedTooltip} />
                    <Bar
                      dataKey="count"
                      name={t("statistics.translations")}
                      fill="#2563eb"
                      radius={[4, 4, 0, 0]}
                      isAnimationActive={false}
                    />
                  </BarChart>
                </ResponsiveContainer>
              </div>
            </Card>
            <div className="grid grid-cols-2 gap-4">
              <Card label={t("statistics.targets")} title={t("statistics.targets")}>
                {stats.targetLanguages.length === 0 ? (
                  <p className="m-0 text-muted">{t("statistics.noData")}</p>
                ) : (
                  <div className="h-48" data-chart="targets">
                    <ResponsiveContainer width="100%" height="100%">
                      <PieChart>
                        <Pie
                          data={stats.targetLanguages.map((entry) => ({
                            name: langName(entry.lang),
                            value: entry.count,
                          }))}
                          dataKey="value"
                          nameKey="name"
                          innerRadius={40}
                          outerRadius={70}
                          isAnimationActive={false}
                        >
                          {stats.targetLanguages.map((entry, index) => (
                            <Cell key={entry.lang} fill={palette[index % palette.length]} />
                          ))}
                        </Pie>
                        <Legend verticalAlign="middle" align="right" layout="vertical" />
                        <Tooltip {...themedTooltip} />
                      </PieChart>
                    </ResponsiveContainer>
                  </div>
                )}
              </Card>
              <Card label={t("statistics.services")} title={t("statistics.services")}>
                {stats.capabilities.length === 0 ? (
                  <p className="m-0 text-muted">{t("statistics.noData")}</p>
                ) : (
                  <div className="h-48" data-chart="services">
                    <ResponsiveContainer width="100%" height="100%">
                      <BarChart data={stats.capabilityUsage} margin={{ top: 8, right: 8, bottom: 0, left: -16 }}>
                        <XAxis
                          dataKey="label"
                          tick={{ fontSize: 11 }}
                          tickFormatter={(label: string) => label.slice(5)}
                        />
                        <YAxis allowDecimals={false} tick={{ fontSize: 11 }} />
                        <Tooltip {...themedTooltip} />
                        <Legend />
                        {stats.capabilities.map((capability, index) => (
                          <Bar
                            key={capability.capabilityInstanceRefKey}
                            dataKey={capability.capabilityInstanceRefKey}
                            name={capability.displayName}
                            stackId="services"
                            fill={palette[index % palette.length]}
                            isAnimationActive={false}
                          />
                        ))}
                      </BarChart>
                    </ResponsiveContainer>
                  </div>
                )}
              </Card>
            </div>
          </div>
        )}
      </Tabs.Root>
    </div>
  );
}

export default StatisticsPage;
