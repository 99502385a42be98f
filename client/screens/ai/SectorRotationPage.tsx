import { useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import {
  BusyPanel,
  ChoiceGroup,
  ErrorBox,
  FormActions,
  ResultFrame,
  ResultSection,
  SideCard,
  ToolPage,
  asReceived,
  fixed,
  withSuffix,
} from "./ToolFrame";
import { requestAnalysis, type ToolResult } from "./toolRequests";
import { useToolRun } from "./useToolRun";

const PHASES = ["Early Cycle", "Mid Cycle", "Late Cycle", "Recession"] as const;
const STYLES = ["Growth", "Value", "Blend"] as const;
type Phase = (typeof PHASES)[number];
type Style = (typeof STYLES)[number];

export const SECTOR_ROTATION_PATH = "/api/ai/sector-rotation";

interface SectorData {
  topSectors: unknown[];
  laggingSectors: unknown[];
  historicalWinRate: number;
  rationale: string;
}

const names = (list: unknown) => (Array.isArray(list) ? list.filter((v): v is string => typeof v === "string") : []);

function Chips({ sectors, tone }: { sectors: string[]; tone: "rise" | "fall" }) {
  const colour = tone === "rise" ? "border-rise/40 bg-rise/10 text-rise" : "border-fall/40 bg-fall/10 text-fall";
  return (
    <div className="flex flex-wrap gap-2">
      {sectors.map((sector, i) => (
        <span key={i} data-sector-chip={tone} className={`rounded-full border px-3 py-1 text-sm ${colour}`}>
          {sector}
        </span>
      ))}
    </div>
  );
}

function SectorResult({ result, onBack }: { result: ToolResult<SectorData>; onBack: () => void }) {
  return (
    <ResultFrame
      heading="Sector Analysis Results"
      generatedAt={result.generatedAt}
      onBack={onBack}
      disclaimer="For educational purposes only. Not financial advice."
    >
      <ResultSection title="Outperforming Sectors">
        <Chips sectors={names(result.topSectors)} tone="rise" />
      </ResultSection>
      <ResultSection title="Lagging Sectors">
        <Chips sectors={names(result.laggingSectors)} tone="fall" />
      </ResultSection>
      <ResultSection title="Historical Win Rate">
        <p data-win-rate="" className="text-2xl font-medium">
          {withSuffix(fixed(result.historicalWinRate, 1), "%")}
        </p>
        <p className="text-xs text-muted-foreground">Accuracy of sector calls in similar past cycles</p>
      </ResultSection>
      <ResultSection title="Rotation Logic">
        <p className="text-sm text-muted-foreground">{asReceived(result.rationale)}</p>
      </ResultSection>
    </ResultFrame>
  );
}

/** Which sectors lead and which lag in the current phase of the business cycle. */
export function SectorRotationPage() {
  const { isGenerating } = useAIGeneration();
  const [phase, setPhase] = useState<Phase>("Mid Cycle");
  const [style, setStyle] = useState<Style>("Blend");
  const analysis = useToolRun<ToolResult<SectorData>>();

  const analyze = () => {
    if (isGenerating) return;
    // The backend reads the cycle from the market itself; phase and style only frame the reading.
    void analysis.run((signal) => requestAnalysis<SectorData>(SECTOR_ROTATION_PATH, { currentSectors: [], timeframe: "1M" }, signal));
  };

  const reset = () => {
    setPhase("Mid Cycle");
    setStyle("Blend");
    analysis.reset();
  };

  const side = (
    <SideCard
      title="Rotation Guide"
      tips={[
        "Early Cycle typically favors consumer discretionary and industrials.",
        "Mid Cycle often sees strength in technology and communication services.",
        "Late Cycle generally benefits energy and materials as inflation rises.",
      ]}
    />
  );

  let main;
  if (analysis.result) main = <SectorResult result={analysis.result} onBack={analysis.back} />;
  else if (analysis.busy) main = <BusyPanel text="Analyzing..." />;
  else {
    main = (
      <div className="flex flex-col gap-5">
        <div className="grid grid-cols-2 gap-6">
          <ChoiceGroup label="Economic Cycle Phase" options={PHASES} value={phase} onChange={setPhase} disabled={analysis.busy} vertical />
          <ChoiceGroup label="Investment Style" options={STYLES} value={style} onChange={setStyle} disabled={analysis.busy} vertical />
        </div>
        <FormActions
          onReset={reset}
          resetDisabled={isGenerating}
          runLabel="Analyze Sectors"
          busyLabel="Analyzing"
          busy={analysis.busy}
          runDisabled={analysis.busy}
          onRun={analyze}
        />
        <ErrorBox text={analysis.error} />
      </div>
    );
  }

  return (
    <ToolPage
      title="Sector Rotation Analysis"
      description="Align your portfolio with the business cycle. Identify which sectors are historically primed to outperform in the current economic phase."
      side={side}
    >
      {main}
    </ToolPage>
  );
}
