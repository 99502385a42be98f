import { X } from "lucide-react";
import { Bar, BarChart, CartesianGrid, Cell as BarCell, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type { WorkspaceChartConfig } from "../../../services/workspaceService";
import { barColor, RISE_COLOR, type ChartPoint } from "./chartData";

export const CHART_HEIGHT = 200;

const axisTick = { fontSize: 11, fill: "hsl(var(--muted-foreground))" };
const tooltipStyle = {
  background: "hsl(var(--secondary))",
  border: "1px solid hsl(var(--border))",
  borderRadius: 6,
  fontSize: 12,
  color: "hsl(var(--foreground))",
};

/**
 * One chart card: the title, a close button shown on hover, and a 200-pixel line or bar chart of
 * the range's points (labels along the bottom). A range that is not two cell ids says so.
 */
export function WorkspaceChart({ config, points, onRemove }: { config: WorkspaceChartConfig; points: ChartPoint[] | null; onRemove(id: string): void }) {
  return (
    <div data-chart={config.id} className="group relative min-w-0 rounded-lg border border-border bg-secondary/30 p-3">
      <div className="mb-2 flex items-center justify-between gap-2">
        <div role="heading" aria-level={3} className="truncate text-xs font-medium uppercase tracking-wider text-muted-foreground [font-variant:small-caps]">{config.title}</div>
        <button
          type="button"
          title="Remove Chart"
          aria-label={`Remove chart ${config.title}`}
          className="rounded p-1 text-muted-foreground opacity-0 transition-opacity hover:bg-accent hover:text-foreground focus-visible:opacity-100 group-hover:opacity-100"
          onClick={() => onRemove(config.id)}
        >
          <X className="size-3.5" />
        </button>
      </div>
      {points === null ? (
        <p className="flex items-center justify-center text-xs text-muted-foreground" style={{ height: CHART_HEIGHT }}>
          The range &ldquo;{config.range}&rdquo; is not two cells joined by &ldquo;:&rdquo;.
        </p>
      ) : (
        <ResponsiveContainer width="100%" height={CHART_HEIGHT} initialDimension={{ width: 400, height: CHART_HEIGHT }}>
          {config.type === "line" ? (
            <LineChart data={points} margin={{ top: 8, right: 12, bottom: 4, left: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
              <XAxis dataKey="label" tick={axisTick} minTickGap={16} />
              <YAxis tick={axisTick} width={56} domain={["auto", "auto"]} />
              <Tooltip contentStyle={tooltipStyle} />
              <Line type="monotone" dataKey="value" stroke={RISE_COLOR} strokeWidth={2} dot={{ r: 3 }} activeDot={{ r: 5 }} isAnimationActive={false} />
            </LineChart>
          ) : (
            <BarChart data={points} margin={{ top: 8, right: 12, bottom: 4, left: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
              <XAxis dataKey="label" tick={axisTick} minTickGap={16} />
              <YAxis tick={axisTick} width={56} />
              <Tooltip contentStyle={tooltipStyle} cursor={{ fill: "hsl(var(--accent))", opacity: 0.3 }} />
              <Bar dataKey="value" radius={[4, 4, 0, 0]} fillOpacity={0.8} isAnimationActive={false}>
                {points.map((point, index) => (
                  <BarCell key={index} data-bar-color={barColor(point.value)} fill={barColor(point.value)} />
                ))}
              </Bar>
            </BarChart>
          )}
        </ResponsiveContainer>
      )}
    </div>
  );
}
