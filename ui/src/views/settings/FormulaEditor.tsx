// The formula editor: the name the formula gives, the chips of the formula in order (dragged by their grips),
// one settings pop-over at a time and the menu of tokens that may still be added.
import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
} from '@dnd-kit/core';
import { rectSortingStrategy, SortableContext, sortableKeyboardCoordinates, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { findToken, formulaItems, samplePreviewName, tokenCaption, usableTokenSettings } from '../../state/rules/naming/formulaTokens';
import { outputContainerFor } from '../../state/rules/media/containerDecisions';
import { useAppStore } from '../../state/flows/appStore';
import type { FormulaItem, TokenSettings } from '../../state/rules/types';
import { Tooltip } from '../controls/Tooltip';
import { tokenColourStyle } from '../tokenColours';
import { AddTokenMenu } from './AddTokenMenu';
import { TokenPopover } from './TokenEditors';
import './FormulaEditor.css';

/** What the preview line shows: the first planned name, else the sample, else an ellipsis. */
export function previewName(plannedName: string | undefined, sample: string): string {
  if (plannedName !== undefined) return plannedName;
  return sample === '' ? '…' : sample;
}

function tooltipEntryOf(tokenId: string): string {
  if (tokenId === 'video') return 'tooltipVideo';
  if (tokenId === 'audio') return 'tooltipAudio';
  return findToken(tokenId)?.tooltipKey ?? '';
}

function PreviewLine() {
  const { t } = useTranslation();
  const planned = useAppStore((state) => state.currentPlan?.operations[0]?.output.filename);
  const formula = useAppStore((state) => state.settings.formula);
  const tokenSettings = useAppStore((state) => state.settings.tokenSettings);
  const container = useAppStore((state) => outputContainerFor(state.settings.outputContainer, 'mp4'));
  const name = previewName(planned, samplePreviewName(formula, tokenSettings, container));
  return (
    <div className="formula-preview">
      <span className="formula-preview-label">{t('formula.previewLabel')}</span>
      <output className="formula-preview-name mono" data-testid="formula-preview" title={name}>
        {name}
      </output>
    </div>
  );
}

interface ChipProps {
  item: FormulaItem;
  tokenSettings: TokenSettings;
  popoverOpen: boolean;
  onToggle(): void;
  onClose(): void;
  onRemove(): void;
}

function Chip({ item, tokenSettings, popoverOpen, onToggle, onClose, onRemove }: ChipProps) {
  const { t } = useTranslation();
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: item.uid });
  const known = findToken(item.id) !== undefined;
  const captionRef = useRef<HTMLButtonElement>(null);
  const style: CSSProperties = {
    ...tokenColourStyle(item.id),
    transform: CSS.Translate.toString(transform),
    transition,
    opacity: isDragging ? 0.4 : undefined,
    zIndex: isDragging ? 2 : popoverOpen ? 3 : undefined,
  };
  const close = () => {
    onClose();
    captionRef.current?.focus();
  };
  return (
    <div ref={setNodeRef} className={`chip${popoverOpen ? ' is-open' : ''}`} style={style} data-token={item.id}>
      <button type="button" ref={setActivatorNodeRef} className="chip-grip" aria-label="drag" {...attributes} {...listeners}>
        ⠿
      </button>
      {known ? (
        <Tooltip entry={tooltipEntryOf(item.id)} side="bottom">
          <button ref={captionRef} type="button" className="chip-caption" aria-expanded={popoverOpen} onClick={onToggle}>
            {tokenCaption(item.id, tokenSettings)}
          </button>
        </Tooltip>
      ) : (
        <span className="chip-caption is-plain">{t(`tokens.${item.id}`)}</span>
      )}
      <Tooltip entry="assetRemove" side="bottom">
        <button type="button" className="chip-remove" aria-label={t('formula.removeToken')} onClick={onRemove}>
          ×
        </button>
      </Tooltip>
      {popoverOpen && known ? <TokenPopover tokenId={item.id} onClose={close} /> : null}
    </div>
  );
}

export function FormulaEditor() {
  const { t } = useTranslation();
  const rawFormula = useAppStore((state) => state.settings.formula);
  const rawTokenSettings = useAppStore((state) => state.settings.tokenSettings);
  const reorderFormula = useAppStore((state) => state.reorderFormula);
  const removeFormulaToken = useAppStore((state) => state.removeFormulaToken);
  const formula = formulaItems(rawFormula);
  const tokenSettings = usableTokenSettings(rawTokenSettings);
  const [openUid, setOpenUid] = useState<string | null>(null);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return;
    const from = formula.findIndex((item) => item.uid === active.id);
    const to = formula.findIndex((item) => item.uid === over.id);
    if (from >= 0 && to >= 0) reorderFormula(from, to);
  };

  // A pop-over whose chip went away (removed, or replaced by a loaded preset) closes with it.
  const openStillThere = openUid !== null && formula.some((item) => item.uid === openUid);

  return (
    <div className="formula-editor">
      <PreviewLine />
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={formula.map((item) => item.uid)} strategy={rectSortingStrategy}>
          <div className="chip-strip" role="list" aria-label={t('formula.title')}>
            {formula.length === 0 ? <span className="chip-strip-empty">{t('formula.emptyFormula')}</span> : null}
            {formula.map((item) => (
              <div role="listitem" key={item.uid} className="chip-slot">
                <Chip
                  item={item}
                  tokenSettings={tokenSettings}
                  popoverOpen={openStillThere && openUid === item.uid}
                  onToggle={() => setOpenUid(openUid === item.uid ? null : item.uid)}
                  onClose={() => setOpenUid(null)}
                  onRemove={() => {
                    if (openUid === item.uid) setOpenUid(null);
                    removeFormulaToken(item.uid);
                  }}
                />
              </div>
            ))}
            <AddTokenMenu formula={formula} />
          </div>
        </SortableContext>
      </DndContext>
    </div>
  );
}
