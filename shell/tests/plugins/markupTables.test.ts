// The markup tables the back end's UI kit reference is checked against: the committed JSON must
// hold exactly the sanitiser's lists and the kit's icon names, in the order the code keeps them.
import { describe, expect, it } from 'vitest';
import tables from '../../src/plugins/markup-tables.json';
import * as rules from '../../src/plugins/sanitizeRules';
import { KIT_ICON_NAMES } from '../../src/plugins/kitIcons';

describe('markup-tables.json', () => {
  it('holds the sanitiser lists as the sanitiser keeps them', () => {
    const s = tables.sanitizer;
    expect(s.allowedTags).toEqual([...rules.ALLOWED_ELEMENTS]);
    expect(s.droppedTags).toEqual([...rules.DROPPED_ELEMENTS]);
    expect(s.allowedAttrs).toEqual([...rules.GLOBAL_ATTRIBUTE_LIST]);
    expect(new RegExp(s.dataAttrPattern).source).toBe(rules.DATA_ATTRIBUTE.source);
    expect(s.inputTypes).toEqual([...rules.INPUT_TYPE_LIST]);
    expect(s.inputAttrs).toEqual([...rules.CONTROL_ATTRIBUTES]);
    expect(s.svgTags).toEqual([...rules.SVG_ELEMENTS]);
    expect(s.nativeInteractionAttrs).toEqual([...rules.INTERACTION_ATTRIBUTES]);
    expect(s.commandValues).toEqual([...rules.COMMAND_VALUE_LIST]);
    expect(s.svgAttrs).toEqual([...rules.SVG_ATTRIBUTES]);
    expect(s.buttonTypes).toEqual([...rules.BUTTON_TYPES]);
  });

  it('holds the media attributes and the fixed player attributes', () => {
    const m = tables.media;
    expect(m.videoAttrs).toEqual([...rules.VIDEO_ATTRIBUTES]);
    expect(m.audioAttrs).toEqual([...rules.AUDIO_ATTRIBUTES]);
    expect(m.sourceAttrs).toEqual([...rules.SOURCE_ATTRIBUTES]);
    expect(m.trackAttrs).toEqual([...rules.TRACK_ATTRIBUTES]);
    expect(m.trackKinds).toEqual([...rules.TRACK_KIND_LIST]);
    expect(m.embedAllow).toBe(rules.PLAYER_FIXED.allow);
    expect(m.embedSandbox).toBe(rules.PLAYER_FIXED.sandbox);
    expect(m.embedReferrerPolicy).toBe(rules.PLAYER_FIXED.referrerpolicy);
  });

  it('holds the icon names the kit draws', () => {
    expect(tables.icons).toEqual([...KIT_ICON_NAMES]);
  });
});
