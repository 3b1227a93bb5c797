// Finds the main list of records of the page shown and describes it with CSS
// selectors. Runs in the application's own script world, so it reads the DOM
// and the layout only and needs none of the page's scripts. Gives a JSON text.
(function () {
  'use strict';

  var SKIP = /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|HEAD|META|LINK|BR|HR|SVG|PATH|IFRAME|OBJECT|SELECT|OPTION|INPUT|TEXTAREA|BUTTON)$/;
  var INLINE = /^(A|B|I|EM|STRONG|SPAN|SMALL|CODE|ABBR|BR|IMG|SUP|SUB|MARK|TIME|U|S|Q|CITE|LABEL|FONT|BIG|TT|KBD|VAR|DFN|WBR|DATA)$/;
  // Classes that mark a state or one record rather than the kind of element.
  var STATE_CLASS = /^(odd|even|alt|alternate|active|current|selected|first|last|hover|focus|open|closed|hidden|visible|new|featured|sponsored|premium|highlight|highlighted|clearfix|is-.*|has-.*|js-.*)$/i;
  // Rows striped by class: "row-odd", "even-row", "tr_alt", "rowcolor1"...
  var STRIPE_CLASS = /(^|[-_])(odd|even|alt|alternate|striped?)($|[-_])|^(dark|light)$|^(row|line|item)(color|colour|bg)?[-_]?[0-9]$/i;
  var NAV_WORD = /(^|[-_\s])(nav|navbar|navigation|menu|menubar|footer|header|breadcrumbs?|pagination|pager|paging|sidebar|toolbar|tabs|skip|social|share|toc)([-_\s]|$)/i;
  var NAV_ROLE = /^(navigation|banner|contentinfo|menu|menubar|complementary|tablist|toolbar)$/i;
  // "Next page" in the languages the program speaks, and in its neighbours'.
  var NEXT_WORDS = ['next', 'next page', 'next results', 'more results', 'older posts', 'older entries',
    'suivant', 'suivante', 'page suivante', 'suiv', 'résultats suivants',
    'weiter', 'nächste', 'nächste seite', 'vor', 'siguiente', 'página siguiente',
    'successivo', 'successiva', 'pagina successiva', 'avanti', 'próximo', 'próxima', 'seguinte',
    'próxima página', 'nästa', 'nästa sida', 'sonraki', 'ileri', 'volgende', 'التالي', 'التالية'];
  var NEXT_ARROWS = /^[›»>→⟩❯⇒▶►]+$/;

  // A page too large to read in time stops the detection at the next element it
  // reads; the caller sets the time it may take (gleanwellDetectMs, in ms).
  var started = Date.now();
  var deadline = started + (typeof gleanwellDetectMs === 'number' ? gleanwellDetectMs : 25000);
  var STOP = {};
  function inTime() { if (Date.now() > deadline) throw STOP; }

  function collapse(text) { return (text || '').replace(/[\r\n\u00a4]+/g, ' ').replace(/\s+/g, ' ').trim(); }
  // The document does not change while this runs: each element's text and
  // classes are read once (innerText lays the text out, the costliest read).
  var textMemo = new Map(), classMemo = new Map();
  function textOf(el) {
    var t = textMemo.get(el);
    if (t === undefined) {
      inTime();
      t = collapse(el.innerText !== undefined ? el.innerText : el.textContent);
      textMemo.set(el, t);
    }
    return t;
  }
  // How much text an element holds, for weighing lists against each other:
  // read for every element in one pass over the text, as reading each
  // element's laid-out text would read the page once per level of nesting.
  // Text hidden by the page counts (rows a script collapsed are records).
  var lengthMemo = null;
  function lengthOf(el) {
    if (!lengthMemo) {
      lengthMemo = new Map();
      var root = document.body || document.documentElement;
      var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (var n = walker.nextNode(), i = 0; n; n = walker.nextNode(), ++i) {
        if ((i & 4095) === 0) inTime();
        var p = n.parentElement;
        if (!p || /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|OPTION)$/.test(p.tagName)) continue;
        var len = collapse(n.nodeValue).length;
        if (len) lengthMemo.set(p, (lengthMemo.get(p) || 0) + len + 1);
      }
      // Each element's own text joins its parent's, children before parents.
      var all = root.getElementsByTagName('*');
      for (var j = all.length - 1; j >= 0; --j) {
        var own = lengthMemo.get(all[j]);
        if (own && all[j].parentElement) lengthMemo.set(all[j].parentElement, (lengthMemo.get(all[j].parentElement) || 0) + own);
      }
    }
    // The separator counted after each piece of text is not the element's.
    return Math.max(0, (lengthMemo.get(el) || 0) - 1);
  }
  function unitLength(unit) {
    var n = 0;
    unit.forEach(function (el) { n += lengthOf(el) + 1; });
    return Math.max(0, n - 1);
  }
  function escapeCss(s) { return window.CSS && CSS.escape ? CSS.escape(s) : s.replace(/([^\w-])/g, '\\$1'); }

  function classesOf(el) {
    var memo = classMemo.get(el);
    if (memo) return memo;
    var out = [];
    for (var i = 0; i < el.classList.length; ++i) {
      var c = el.classList[i];
      // Generated or numbered classes differ between records and pages.
      if (!STATE_CLASS.test(c) && !STRIPE_CLASS.test(c) && !/\d{2,}|[-_]\d+$/.test(c) && c.length < 40)
        out.push(c);
    }
    out.sort();
    classMemo.set(el, out);
    return out;
  }
  var signatureMemo = new Map(), selectorMemo = new Map();
  function signature(el) {
    var sig = signatureMemo.get(el);
    if (sig === undefined) {
      var c = classesOf(el);
      sig = c.length ? el.tagName + '.' + c.join('.') : el.tagName;
      signatureMemo.set(el, sig);
    }
    return sig;
  }
  function simpleSelector(el) {
    var sel = selectorMemo.get(el);
    if (sel === undefined) {
      sel = el.tagName.toLowerCase() + classesOf(el).map(function (c) { return '.' + escapeCss(c); }).join('');
      selectorMemo.set(el, sel);
    }
    return sel;
  }
  function area(el) {
    inTime();
    var r = el.getBoundingClientRect();
    return Math.max(0, r.width) * Math.max(0, r.height);
  }
  function visible(el) {
    if (area(el) > 0) return true;
    // Table rows and contents styled away still have rendered children.
    return el.getClientRects().length > 0 && lengthOf(el) > 0;
  }

  // "nav", "sidebar"... but not "wy-nav-content", the page's content beside a menu.
  function navName(token) {
    return NAV_WORD.test(token) && !/content|main|body|article|document/i.test(token);
  }
  var navMemo = new Map();
  function inNavigation(el) {
    for (var e = el; e && e !== document.body; e = e.parentElement) {
      var known = navMemo.get(e);
      if (known === undefined) {
        var role = e.getAttribute('role');
        known = /^(NAV|HEADER|FOOTER|ASIDE|MENU)$/.test(e.tagName) || !!(role && NAV_ROLE.test(role)) ||
                navName(e.id || '') || (typeof e.className === 'string' && e.className.split(/\s+/).some(navName));
        // A "header" holding most of the page is the page, badly named.
        if (known && lengthOf(e) * 2 > lengthOf(document.body)) known = false;
        navMemo.set(e, known);
      }
      if (known) return true;
    }
    return false;
  }

  // The shape of a record: relative paths of its descendants, a few levels deep.
  var shapeMemo = new Map();
  function shape(el) {
    var known = shapeMemo.get(el);
    if (known) return known;
    var out = {};
    shapeMemo.set(el, out);
    (function walk(node, path, depth) {
      if (depth > 4) return;
      inTime();
      for (var c = node.firstElementChild; c; c = c.nextElementSibling) {
        if (SKIP.test(c.tagName)) continue;
        var p = path + '>' + signature(c);
        out[p] = true;
        walk(c, p, depth + 1);
      }
    })(el, '', 1);
    return out;
  }
  // How alike the members are (0..1), and how well each fits the common shape.
  function consistency(members, fits) {
    // A long list is told as well by a fixed share of its members, spread over it.
    if (!fits && members.length > 150) {
      var step = members.length / 150;
      members = Array.from({ length: 150 }, function (x, i) { return members[Math.floor(i * step)]; });
    }
    var shapes = members.map(shape), counts = {};
    shapes.forEach(function (s) { for (var k in s) counts[k] = (counts[k] || 0) + 1; });
    var common = {};
    for (var k in counts) if (counts[k] * 2 >= members.length) common[k] = true;
    var total = 0;
    shapes.forEach(function (s) {
      var both = 0, either = 0, k;
      for (k in s) { either++; if (common[k]) both++; }
      for (k in common) if (!s[k]) either++;
      var fit = either ? both / either : 1;
      if (fits) fits.push(fit);
      total += fit;
    });
    return total / shapes.length;
  }

  // A member that is nothing but one short link: a menu entry, not a record.
  function isBareLink(unit) {
    if (unit.length > 1) return false;
    var el = unit[0], length = lengthOf(el);
    if (length > 40) return false;
    var links = el.tagName === 'A' ? [el] : el.querySelectorAll('a');
    return links.length === 1 && lengthOf(links[0]) === length;
  }

  function isHeaderRow(el) {
    return el.tagName === 'TR' && el.querySelector('th') && !el.querySelector('td');
  }
  // Running text: no element of its own, or one paragraph of inline text.
  function isProse(el) {
    if (!el.firstElementChild) return true;
    var e = el;
    while (e.childElementCount === 1 && !hasOwnText(e) && !INLINE.test(e.firstElementChild.tagName)) e = e.firstElementChild;
    return /^(P|DIV)$/.test(e.tagName) && onlyInlineChildren(e) && lengthOf(e) > 80;
  }
  function unitText(unit) { return unit.map(textOf).join(' '); }
  // The text after an element up to the next element: the rest of its line
  // in a listing written as preformatted text (a link, its date and size).
  function trailingText(el) {
    var t = '';
    for (var n = el.nextSibling; n && n.nodeType !== Node.ELEMENT_NODE; n = n.nextSibling)
      if (n.nodeType === Node.TEXT_NODE) t += n.nodeValue;
    return collapse(t);
  }
  function writtenAsLines(parent) {
    if (parent.tagName === 'PRE') return true;
    var ws = getComputedStyle(parent).whiteSpace;
    return ws === 'pre' || ws === 'pre-wrap' || ws === 'pre-line';
  }

  // Records that are runs of siblings: a term with its descriptions (dt, dd,
  // dd), or the cells of a grid drawn with blocks (a first-column block and the
  // blocks after it). Each member starts a record; the siblings up to the next
  // member belong to it when they are of a few kinds that come after every
  // member. Gives the selector of those kinds, or null.
  function partnersOf(parent, members) {
    var first = members[0];
    if (first.tagName !== 'DT' && members.length < 3) return null;
    var isMember = new Set(members), kinds = {}, withPartners = 0;
    var units = members.map(function (m) {
      var unit = [m];
      for (var s = m.nextElementSibling; s && !isMember.has(s); s = s.nextElementSibling) {
        if (SKIP.test(s.tagName)) continue;
        // An empty term (a continued description) ends the term before it,
        // as the template's reading of the records will.
        if (first.tagName === 'DT' && s.tagName === 'DT') break;
        unit.push(s);
      }
      return unit;
    });
    var bad = false;
    units.forEach(function (unit) {
      if (unit.length > 1) withPartners++;
      unit.slice(1).forEach(function (s) { kinds[simpleSelector(s)] = (kinds[simpleSelector(s)] || 0) + 1; });
    });
    var names = Object.keys(kinds);
    if (!names.length || (names.length > 3 && !/^H[1-6]$/.test(first.tagName))) return null;
    var heading = /^H([1-6])$/.exec(first.tagName);
    if (first.tagName === 'DT') {
      if (names.some(function (n) { return !/^dd(\.|$)/.test(n); })) return null;
      names = ['dd'];
    } else if (heading) {
      // Entries written as a heading and the blocks after it, up to the next
      // heading of its level: the blocks and lower headings, by their tags.
      // A few headings are the sections of a document; entries come in numbers.
      if (members.length < 8 || withPartners < members.length * 0.8) return null;
      var tags = {};
      units.forEach(function (unit) { unit.slice(1).forEach(function (s) { tags[s.tagName.toLowerCase()] = true; }); });
      names = Object.keys(tags).filter(function (t) {
        var h = /^h([1-6])$/.exec(t);
        return !h || h[1] > heading[1];
      });
      if (!names.length || names.length > 10) return null;
    } else {
      // A grid: every member is followed by the same few blocks.
      if (withPartners < members.length * 0.9) return null;
      // A definition follows its term: it never leads a record.
      if (/^(LI|TR|DD)$/.test(first.tagName) || /^H[1-6]$/.test(first.tagName)) return null;
      var total = 0;
      names.forEach(function (n) { total += kinds[n]; });
      if (total > members.length * names.length * 1.2) return null;
      bad = names.some(function (n) { return /^(h[1-6]|p|ul|ol|table|pre)(\.|$)/.test(n); });
      if (bad) return null;
    }
    var sel = names.join(', ');
    // The runs as the extraction reads them: kinds the selector names only.
    return { select: sel, units: units.map(function (unit) {
      var out = [unit[0]];
      for (var i = 1; i < unit.length && unit[i].matches(sel); ++i) out.push(unit[i]);
      return out;
    }) };
  }

  // Which of the group's records holds `x` (below one of its elements), or -1.
  function unitHolding(g, x) {
    if (!g.unitOf) {
      g.unitOf = new Map();
      g.units.forEach(function (u, i) { u.forEach(function (m) { g.unitOf.set(m, i); }); });
    }
    for (var e = x.parentElement; e && e !== document.body; e = e.parentElement) {
      var i = g.unitOf.get(e);
      if (i !== undefined) return i;
    }
    return -1;
  }
  function append(to, more) { for (var i = 0; i < more.length; ++i) to.push(more[i]); }

  // The names of the items JSON-LD on the page lists (an ItemList, a graph
  // of products, events, people...).
  var listedNames = (function () {
    var names = [];
    var visit = function (v, depth) {
      if (!v || depth > 6 || names.length > 500) return;
      if (Array.isArray(v)) { v.forEach(function (x) { visit(x, depth + 1); }); return; }
      if (typeof v !== 'object') return;
      var item = v.item && typeof v.item === 'object' ? v.item : v;
      if (typeof item.name === 'string' && item.name.trim().length > 1 && (v['@type'] || item['@type']) &&
          !/^(WebSite|WebPage|Organization|BreadcrumbList|SearchAction|ItemList|CollectionPage)$/.test(item['@type'] || v['@type']))
        if (names.indexOf(collapse(item.name)) < 0) names.push(collapse(item.name));
      ['@graph', 'itemListElement', 'item', 'mainEntity', 'hasPart'].forEach(function (k) { if (v[k]) visit(v[k], depth + 1); });
    };
    document.querySelectorAll('script[type="application/ld+json"]').forEach(function (script) {
      try { visit(JSON.parse(script.textContent), 0); } catch (e) {}
    });
    return names;
  })();

  // The siblings that go with the records of parts read as one list: terms
  // sharing a description in one part make the second term go with the first in all.
  function withOf(parts) {
    return parts.some(function (p) { return p.leadOnly; }) ? 'dt, dd' : parts[0].with;
  }

  // Whether the parts of a group stand in sections of their own: no heading
  // before the first part opens a section that the headings between the
  // parts stay inside (switches under one top heading, environment variables
  // under the next; commands under the sub-headings of one "Commands").
  var headingList = null, documentOrder = null;
  function acrossSections(g) {
    if (!headingList) headingList = Array.prototype.slice.call(document.querySelectorAll('h1,h2,h3,h4,h5,h6'));
    // Elements by their place in the document, to tell before from after.
    if (!documentOrder) {
      documentOrder = new Map();
      var all = document.getElementsByTagName('*');
      for (var a = 0; a < all.length; ++a) documentOrder.set(all[a], a);
    }
    // The heading just before the first part is that part's own (a group
    // heading); the ones before it open the sections the list stands in.
    var first = g.members[0], last = g.members[g.members.length - 1], above = 7, own = 7, between = 7;
    var firstAt = documentOrder.get(first), lastAt = documentOrder.get(last);
    var isMember = null;
    var inMember = function (h) {
      if (!isMember) isMember = new Set(g.members);
      for (var e = h; e && e !== document.body; e = e.parentElement) if (isMember.has(e)) return true;
      return false;
    };
    for (var i = 0; i < headingList.length; ++i) {
      var h = headingList[i], level = +h.tagName.charAt(1);
      var at = documentOrder.get(h);
      if (at < firstAt) {
        if (!h.contains(first)) { above = Math.min(above, own); own = level; }
        continue;
      }
      if (at > lastAt) break;
      if (!inMember(h)) between = Math.min(between, level);
    }
    return between < 7 && above < 7 && above >= between;
  }

  // Groups of siblings of one signature, each scored by the text its
  // members hold, how alike they are, and where they stand.
  function candidateGroups() {
    var groups = [], singles = [];
    var all = document.body ? document.body.querySelectorAll('*') : [];
    var parents = [document.body];
    for (var i = 0; i < all.length; ++i) {
      if ((i & 4095) === 0) inTime();
      var n = all[i].childElementCount;
      // Lists of one entry count too: an index has letters of one entry.
      if ((n >= 2 || (n === 1 && /^(UL|OL|DL|TBODY)$/.test(all[i].tagName))) && !SKIP.test(all[i].tagName)) parents.push(all[i]);
    }
    parents.forEach(function (parent) {
      inTime();
      var bySig = {};
      for (var c = parent.firstElementChild; c; c = c.nextElementSibling) {
        if (SKIP.test(c.tagName) || isHeaderRow(c)) continue;
        var sig = signature(c);
        (bySig[sig] = bySig[sig] || []).push(c);
      }
      for (var sig in bySig) {
        // Rows a script collapsed are records all the same, when any is shown.
        var members = bySig[sig][0].tagName === 'TR' ? (bySig[sig].some(visible) ? bySig[sig] : []) : bySig[sig].filter(visible);
        if (!members.length) continue;
        // One record alone under its parent is a list only with its cousins.
        if (members.length < 2) { singles.push({ parent: parent, members: members, units: [members], single: true }); continue; }
        var g = { parent: parent, members: members, units: members.map(function (m) { return [m]; }) };
        // Terms that share one description (a short and a long option, each
        // in its own dt) are one record: the first term leads it.
        if (members[0].tagName === 'DT') {
          var leaders = members.filter(function (m) { var b = m.previousElementSibling; return !b || b.tagName !== 'DT'; });
          if (leaders.length < members.length && leaders.length >= 2) {
            var leading = new Set(leaders);
            g.members = members = leaders;
            g.leadOnly = true;
            g.units = leaders.map(function (m) {
              var unit = [m];
              for (var s = m.nextElementSibling; s && !leading.has(s) && /^(DT|DD)$/.test(s.tagName); s = s.nextElementSibling) unit.push(s);
              return unit;
            });
            g.with = 'dt, dd';
            groups.push(g);
            continue;
          }
        }
        var partners = partnersOf(parent, members);
        if (partners) { g.units = partners.units; g.with = partners.select; }
        // Links on lines of text, each followed by the rest of its line.
        if (!partners && INLINE.test(members[0].tagName) && writtenAsLines(parent)) {
          var trailing = members.map(trailingText);
          if (trailing.filter(Boolean).length * 5 >= members.length * 4) { g.withText = true; g.trailing = trailing; }
        }
        groups.push(g);
      }
    });
    // One list split by headings, into tables or into the columns of a grid:
    // siblings of one kind under alike parents that are cousins are one group.
    var merged = new Map(), seen = {}, parts = groups.concat(singles);
    parts.forEach(function (g, at) { g.id = at; });
    parts.forEach(function (g) {
      if (g.parent === document.body) return;
      var path = signature(g.members[0]), below = g.parent, top = below.parentElement;
      for (var depth = 1; depth <= 6 && top; ++depth) {
        path = signature(below) + '>' + path;
        var byKind = merged.get(top);
        if (!byKind) merged.set(top, byKind = {});
        (byKind[path] = byKind[path] || { depth: depth, parts: [] }).parts.push(g);
        if (top === document.body) break;
        below = top;
        top = top.parentElement;
      }
    });
    merged.forEach(function (byKind, top) {
      for (var kind in byKind) {
        var parts = byKind[kind].parts;
        if (parts.length < 2) continue;
        // The same parts one level further up make no new group.
        if (parts.every(function (p) { return p.single; }) && parts.length < 3) continue;
        var id = parts.map(function (p) { return p.id; }).join(',');
        if (seen[id]) continue;
        seen[id] = true;
        var members = [], units = [];
        parts.sort(function (a, b) {
          return a.members[0].compareDocumentPosition(b.members[0]) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
        });
        parts.forEach(function (p) { append(members, p.members); append(units, p.units); });
        groups.push({ parent: parts[0].parent, top: top, depth: byKind[kind].depth, parts: parts,
                      members: members, units: units, with: withOf(parts) });
      }
    });
    // Entries the page names by their own classes are one list at whatever
    // depth they stand: a reference whose entries go on in a sub-section.
    var ownKinds = {};
    parts.forEach(function (p) {
      if (p.parent === document.body) return;
      var own = classesOf(p.members[0]).filter(function (c) { return !LAYOUT_CLASS.test(c); });
      if (!own.length || /^(LI|TR|TD|TH|P|SPAN|A|DIV)$/.test(p.members[0].tagName) && own.length < 2) return;
      var key = signature(p.members[0]) + '|' + (p.with || '');
      (ownKinds[key] = ownKinds[key] || []).push(p);
    });
    Object.keys(ownKinds).forEach(function (key) {
      var kindParts = ownKinds[key];
      if (kindParts.length < 2) return;
      var depths = kindParts.map(function (p) { var d = 0; for (var e = p.parent; e; e = e.parentElement) d++; return d; });
      if (depths.every(function (d) { return d === depths[0]; })) return;
      // Within the list's own container: two lists of one kind in different
      // parts of the page (options, then commands) stay two.
      var outer = kindParts[depths.indexOf(Math.min.apply(null, depths))].parent;
      if (kindParts.some(function (p) { return !outer.contains(p.parent); })) return;
      var nav = inNavigation(kindParts[0].members[0]);
      if (kindParts.some(function (p) { return inNavigation(p.members[0]) !== nav; })) return;
      kindParts.sort(function (a, b) {
        return a.members[0].compareDocumentPosition(b.members[0]) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
      });
      var members = [], units = [];
      kindParts.forEach(function (p) { append(members, p.members); append(units, p.units); });
      // Entries nested in one another are a tree, not one list.
      for (var i = 1; i < members.length; ++i) if (members[i - 1].contains(members[i])) return;
      var id = kindParts.map(function (p) { return p.id; }).join(',');
      if (seen[id]) return;
      seen[id] = true;
      groups.push({ parent: kindParts[0].parent, parts: kindParts, members: members, units: units, with: withOf(kindParts) });
    });
    groups.forEach(function (g) {
      var text = 0, bare = 0, plain = 0, inPage = 0;
      g.units.forEach(function (unit, at) {
        // A record is a few lines; a member holding pages of text is a wrapper.
        text += Math.min(unitLength(unit) + (g.trailing ? g.trailing[at].length : 0), 800);
        var bareLink = isBareLink(unit);
        if (bareLink) bare++;
        if (unit.length === 1 && isProse(unit[0])) plain++;
        var link = unit[0].tagName === 'A' ? unit[0] : unit[0].querySelector('a[href]');
        if (bareLink && link && link.getAttribute('href') && link.getAttribute('href').charAt(0) === '#') inPage++;
      });
      g.text = text;
      g.plain = plain;
      g.consistency = consistency(g.members);
      // Cousins reached by one path are one kind even where their tables
      // differ in shape: each part as alike within as it is.
      if (g.parts) {
        var within = 0;
        g.parts.forEach(function (p) { within += (p.members.length > 1 ? consistency(p.members) : 1) * p.members.length; });
        g.consistency = Math.max(g.consistency, 0.9 * within / g.members.length);
      }
      var score = text * Math.pow(g.consistency, 2) * Math.sqrt(Math.min(g.members.length, 100));
      // Parts under the sub-headings of one section are one list; parts in
      // sections of their own (switches, then environment variables) are not.
      if (g.parts && acrossSections(g)) score = 0;
      if (inNavigation(g.members[0])) score *= 0.05;
      // Entries leading to places on this same page: its table of contents.
      if (inPage * 5 >= g.members.length * 4) score *= 0.1;
      // Structured data says where the records are: items of one schema.org
      // type in microdata or RDFa, or the names a JSON-LD list gives.
      var first = g.members[0];
      var typed = first.getAttribute('itemtype') || first.getAttribute('typeof');
      if (typed && g.members.every(function (m) { return (m.getAttribute('itemtype') || m.getAttribute('typeof')) === typed; }))
        score *= 5;
      else if (listedNames.length >= 2) {
        var named = 0;
        g.units.forEach(function (u) {
          var t = unitText(u);
          if (listedNames.some(function (n) { return t.indexOf(n) >= 0; })) named++;
        });
        if (named * 5 >= listedNames.length * 3 && named * 5 >= g.members.length * 3) score *= 10;
      }
      // Headings with the text after them are a document's sections as often
      // as they are entries: a list the page marks up as one comes first.
      if (/^H[1-6]$/.test(g.members[0].tagName) && g.with) score *= 0.4;
      // A table with headed columns is a listing its author meant as one.
      var table = g.members[0].tagName === 'TR' && g.members[0].closest('table');
      if (table && table.querySelector('th') && table.rows.length > 2) score *= 2.5;
      // Definitions are read with their terms, in the terms' records.
      if (first.tagName === 'DD' && g.members.filter(function (m) {
        var before = m.previousElementSibling;
        return before && (before.tagName === 'DT' || before.tagName === 'DD');
      }).length * 2 >= g.members.length) score *= 0.3;
      // Paragraphs of running text are not records with fields.
      if (plain * 2 > g.members.length) score *= 0.5;
      // Two alike blocks are more often columns of the layout than a list.
      if (g.members.length === 2) score *= 0.4;
      // Menus are short; a long list of links is an index.
      if (bare * 5 >= g.members.length * 4) score *= g.members.length > 30 ? 0.5 : 0.15;
      // Records that hold no text of their own (spacers, icons) are no list.
      if (text < g.members.length * 2) score = 0;
      g.score = score;
    });
    groups = groups.filter(function (g) { return g.score > 0; }).sort(function (a, b) { return b.score - a.score; });
    // A few blocks holding a longer list are the list's wrappers (layout
    // columns, sections), not its records.
    var leaders = groups.slice(0, 50);
    // So are blocks each holding a varying number of another list's records
    // (the sections of an index under their letters); rows holding a fixed
    // number of cells are records.
    leaders.forEach(function (g) {
      var wraps = leaders.some(function (h) {
        if (h === g || h.members.length <= g.members.length || h.text * 2 < g.text) return false;
        if (g.members.length <= 5)
          return g.members.some(function (m) { return m !== h.parent && m.contains(h.parent); });
        if (h.members.length < g.members.length * 2) return false;
        // Paragraphs of running text make sections, not an index.
        if (h.text > h.members.length * 150 || h.plain * 2 > h.members.length) return false;
        // The held records must be all the blocks say but a heading: a post
        // with a list in its text is still a post.
        if (h.text < g.text * 0.6) return false;
        var inside = 0;
        h.members.forEach(function (x) { inside += Math.min(lengthOf(x), 800); });
        if (g.text - inside > g.members.length * 30) return false;
        var counts = g.units.map(function () { return 0; });
        h.members.forEach(function (x) { var at = unitHolding(g, x); if (at >= 0) counts[at]++; });
        var holding = counts.filter(function (n) { return n > 0; });
        return holding.length * 5 >= g.members.length * 4 &&
               holding.some(function (n) { return n !== holding[0]; });
      });
      if (wraps) g.score *= 0.2;
    });
    // A list inside one record of another list is part of that record (the
    // table of constants under the last entry of an API): it ranks below it.
    groups.sort(function (a, b) { return b.score - a.score; });
    leaders = groups.slice(0, 30);
    leaders.forEach(function (h) {
      leaders.forEach(function (g) {
        if (g === h || g.members.length < 5 || g.consistency < 0.6 || g.score >= h.score || inNavigation(g.members[0])) return;
        // Both rules below need h's first record inside one of g's.
        if (unitHolding(g, h.members[0]) < 0) return;
        // Lists inside the items of a marked-up list (bullets in the text of a
        // post) are parts of those items.
        var at = h.members.map(function (x) { return unitHolding(g, x); });
        if (/^(LI|TR|ARTICLE|DT)$/.test(g.members[0].tagName) && at.every(function (i) { return i >= 0; })) {
          var holding = g.units.filter(function (u, i) { return at.indexOf(i) >= 0; });
          var own = 0;
          holding.forEach(function (u) { own += unitLength(u); });
          h.members.forEach(function (x) { own -= lengthOf(x); });
          if (holding.length > 1 && own > holding.length * 30) { h.score = Math.min(h.score, g.score * 0.9); return; }
        }
        if (g.consistency < 0.7) return;
        if (at[0] < 0 || at.some(function (i) { return i !== at[0]; })) return;
        // Terms with their descriptions, more of them than the other list has
        // records, are not a part of one record: they are the listing, and
        // the others the sections of the document around it (a manual's
        // chapters, its options in one). A table of constants under one
        // entry of an API stays a part of that entry.
        if (h.members[0].tagName === 'DT' && h.members.length >= g.members.length * 2) return;
        var holder = g.units[at[0]];
        // Unless the other records say little beside it: then they are the
        // sections of a page around its one listing.
        var rest = 0;
        g.units.forEach(function (u) { if (u !== holder) rest += unitLength(u); });
        if (rest * 2 >= h.text) h.score = Math.min(h.score, g.score * 0.9);
      });
    });
    return groups.sort(function (a, b) { return b.score - a.score; });
  }

  // A selector that selects exactly the given elements of the document, in
  // order; besides them, only elements `ignored` says give no record.
  function selectsExactly(selector, members, ignored) {
    var found;
    try { found = document.querySelectorAll(selector); } catch (e) { return false; }
    if (ignored) found = Array.prototype.filter.call(found, function (el) { return !ignored(el); });
    if (found.length !== members.length) return false;
    for (var i = 0; i < found.length; ++i) if (found[i] !== members[i]) return false;
    return true;
  }
  function nthPath(el, stop) {
    var steps = [];
    for (var e = el; e && e !== stop && e !== document.documentElement; e = e.parentElement) {
      if (e.id && !/\d{3,}/.test(e.id) && document.querySelectorAll('#' + escapeCss(e.id)).length === 1) {
        steps.unshift('#' + escapeCss(e.id));
        return steps.join(' > ');
      }
      // An ancestor its classes name alone ends the path.
      if (e !== el && classesOf(e).length && document.querySelectorAll(simpleSelector(e)).length === 1) {
        steps.unshift(simpleSelector(e));
        return steps.join(' > ');
      }
      var step = e.tagName.toLowerCase(), same = 0, index = 0;
      if (e.parentElement) {
        for (var s = e.parentElement.firstElementChild; s; s = s.nextElementSibling) {
          if (s.tagName === e.tagName) { same++; if (s === e) index = same; }
        }
      }
      if (same > 1) step += ':nth-of-type(' + index + ')';
      steps.unshift(step);
    }
    return steps.join(' > ');
  }
  // Ways to name an ancestor, the most telling first: its id, its own classes,
  // then its position.
  function ancestorSelectors(el) {
    var out = [];
    if (el === document.body) return ['body'];
    if (el.id && !/\d{3,}/.test(el.id)) out.push('#' + escapeCss(el.id));
    var cls = classesOf(el);
    if (cls.length) out.push(simpleSelector(el));
    out.push(nthPath(el, null));
    return out;
  }
  // The record's own step; siblings of its tag that are no records (group
  // headings, separator rows) are left out by their classes.
  function ownSteps(group) {
    var m = group.members;
    var common = classesOf(m[0]).filter(function (c) {
      return m.every(function (x) { return x.classList.contains(c); });
    });
    var own = m[0].tagName.toLowerCase() + common.map(function (c) { return '.' + escapeCss(c); }).join('');
    if (group.leadOnly || (group.parts && group.parts.some(function (p) { return p.leadOnly; }))) own += ':not(dt + dt)';
    var out = [own];
    var isMember = new Set(m), others = {};
    (group.parts || [group]).forEach(function (p) {
      for (var s = p.parent.firstElementChild; s; s = s.nextElementSibling) {
        if (s.tagName !== m[0].tagName || isMember.has(s)) continue;
        var extra = classesOf(s).filter(function (c) { return common.indexOf(c) < 0; });
        if (extra.length) others[extra[0]] = true;
      }
    });
    var not = Object.keys(others);
    if (not.length && not.length <= 3)
      out.push(own + not.map(function (c) { return ':not(.' + escapeCss(c) + ')'; }).join(''));
    // Empty elements of the kind between the records (a term left blank for
    // a description that goes on) are left out as empty.
    var empty = false, full = false;
    (group.parts || [group]).forEach(function (p) {
      for (var s = p.parent.firstElementChild; s; s = s.nextElementSibling) {
        if (s.tagName !== m[0].tagName || isMember.has(s)) continue;
        if (s.childNodes.length) full = true; else empty = true;
      }
    });
    if (empty && !full) out.push(own + ':not(:empty)');
    return out;
  }
  // Candidate selectors for the group's records, the least specific first: the
  // record alone, then with the steps above it that the list's own elements
  // give, then named by an ancestor.
  function recordSelectors(group) {
    var m = group.members, tries = [];
    ownSteps(group).forEach(function (own) {
      tries.push(own);
      var path = own;
      var depth = group.depth || 0;
      for (var d = 0, e = group.parent; d <= depth + 1 && e && e !== document.body; ++d, e = e.parentElement) {
        path = simpleSelector(e) + ' > ' + path;
        tries.push(path);
        if (d >= depth) ancestorSelectors(e.parentElement || document.body).forEach(function (p) {
          if (p !== 'body') tries.push(p + ' > ' + path);
        });
        // The page's body itself where the list stands in it (a manual written flat).
        if (e.parentElement === document.body) tries.push('body > ' + path);
      }
      ancestorSelectors(group.parent).forEach(function (p) { tries.push(p + ' > ' + own); });
    });
    // The heading just before the list names it in every theme.
    var before = group.parent.previousElementSibling;
    if (before && /^H[1-6]$/.test(before.tagName) && !group.parts)
      ownSteps(group).forEach(function (own) {
        tries.push(before.tagName.toLowerCase() + ' + ' + simpleSelector(group.parent) + ' > ' + own);
      });
    // What names the list itself (its classes, its id, its heading) before
    // bare tags and the layout's containers, which change with the theme.
    var telling = function (t) {
      return t.split(/\s*[>+ ]\s*/).some(function (step) {
        if (/^h[1-6]$/.test(step) || /^#/.test(step)) return true;
        return (step.match(/\.[^.:\[]+/g) || []).some(function (c) { return !LAYOUT_CLASS.test(c.slice(1)); });
      });
    };
    tries = tries.filter(telling).concat(tries.filter(function (t) { return !telling(t); }));
    var out = [];
    tries.forEach(function (t) { if (out.indexOf(t) < 0 && selectsExactly(t, m)) out.push(t); });
    // Rows of headings only (the header, a rule across the table) give no
    // values in the records' columns, which read the data cells: a selector
    // may take them beside the records.
    if (!out.length && m[0].tagName === 'TR')
      tries.forEach(function (t) { if (out.indexOf(t) < 0 && selectsExactly(t, m, isHeaderRow)) out.push(t); });
    if (out.length || group.parts) return out;
    // Header or stray siblings before the records: skip them by position.
    var first = 0, idx = 0;
    for (var s = group.parent.firstElementChild; s; s = s.nextElementSibling) {
      if (s.tagName === m[0].tagName) { idx++; if (s === m[0]) first = idx; }
    }
    var own0 = ownSteps(group)[0];
    ancestorSelectors(group.parent).forEach(function (b) {
      var sel = b + ' > ' + own0 + ':nth-of-type(n+' + first + ')';
      if (selectsExactly(sel, m)) out.push(sel);
    });
    return out;
  }
  function recordSelector(group) {
    var all = recordSelectors(group);
    group.selectors = all;
    if (all.length) return all[0];
    return group.parts ? widenedSelector(group) : null;
  }
  // A list merged from many parts that no selector names exactly (a few of
  // its entries stand in lists nested deeper): the record's own step alone,
  // when what it selects besides is of the same kind and a tenth at most.
  // The group becomes what the selector selects, so that what detection
  // reads is what the template will.
  function widenedSelector(group) {
    var own = ownSteps(group)[0], found;
    try { found = Array.prototype.slice.call(document.querySelectorAll(own)); } catch (e) { return null; }
    if (found.length <= group.members.length || found.length > group.members.length * 1.1) return null;
    var inFound = new Set(found);
    if (!group.members.every(function (m) { return inFound.has(m); })) return null;
    if (found.some(function (el, i) { return i && found[i - 1].contains(el); })) return null;
    var isRecord = new Set(found);
    group.members = found;
    group.units = found.map(function (m) {
      var unit = [m];
      if (group.with)
        for (var s = m.nextElementSibling; s && !isRecord.has(s) && s.matches(group.with); s = s.nextElementSibling) unit.push(s);
      return unit;
    });
    group.unitOf = null;
    group.selectors = [own];
    return own;
  }

  // --- Columns: what varies between the records ---------------------------

  function hasOwnText(el) {
    for (var n = el.firstChild; n; n = n.nextSibling)
      if (n.nodeType === 3 && n.nodeValue.trim()) return true;
    return false;
  }
  function onlyInlineChildren(el) {
    for (var c = el.firstElementChild; c; c = c.nextElementSibling)
      if (!INLINE.test(c.tagName) || c.querySelector('div,p,ul,ol,table,li,h1,h2,h3,h4,h5,h6')) return false;
    return true;
  }
  function isTextField(el) {
    if (!hasOwnText(el) || !onlyInlineChildren(el)) return false;
    return true;
  }

  // The elements of a record that give values: text holders, links, images.
  function fieldElements(record) {
    var out = [];
    (function walk(el) {
      if (SKIP.test(el.tagName)) return;
      if (isTextField(el)) {
        out.push({ el: el, take: 'text' });
        el.querySelectorAll('a[href], img[src]').forEach(function (x) {
          out.push({ el: x, take: 'attribute', attribute: x.tagName === 'A' ? 'href' : 'src' });
        });
        if (el.tagName === 'A' && el.getAttribute('href') !== null)
          out.push({ el: el, take: 'attribute', attribute: 'href' });
        return;
      }
      // Text of its own beside blocks (an index term above its sub-entries).
      if (el === record && hasOwnText(el)) out.push({ el: el, take: 'text' });
      if (el.tagName === 'A' && el.getAttribute('href') !== null)
        out.push({ el: el, take: 'attribute', attribute: 'href' });
      if (el.tagName === 'IMG' && el.getAttribute('src'))
        out.push({ el: el, take: 'attribute', attribute: 'src' });
      for (var c = el.firstElementChild; c; c = c.nextElementSibling) walk(c);
    })(record);
    return out;
  }

  // Steps from the record down to an element; siblings of one kind that come
  // in the same number in every record are told apart by position.
  function stepOf(el, positional) {
    var step = simpleSelector(el);
    if (!positional) return step;
    var index = 0;
    for (var s = el.parentElement.firstElementChild; s; s = s.nextElementSibling) {
      if (s.tagName === el.tagName) index++;
      if (s === el) break;
    }
    return el.tagName.toLowerCase() + ':nth-of-type(' + index + ')';
  }
  // How many children of each kind a parent has, counted once per parent.
  var kindCounts = new Map();
  function siblingsAlike(el) {
    var parent = el.parentElement, counts = kindCounts.get(parent);
    if (!counts) {
      counts = {};
      for (var s = parent.firstElementChild; s; s = s.nextElementSibling) counts[signature(s)] = (counts[signature(s)] || 0) + 1;
      kindCounts.set(parent, counts);
    }
    return counts[signature(el)];
  }
  function ownerIn(unit, el) {
    for (var i = 0; i < unit.length; ++i) if (unit[i] === el || unit[i].contains(el)) return unit[i];
    return unit[0];
  }
  // A key for a field of a record that spans siblings: which sibling, then the path.
  function unitKey(unit, el, positionalSigs) {
    var owner = ownerIn(unit, el), at = 0;
    for (var i = 0; i < unit.length && unit[i] !== owner; ++i) if (signature(unit[i]) === signature(owner)) at++;
    var head = unit.length > 1 || unit[0] !== owner ? signature(owner) + '#' + at + '/' : '';
    return head + (el === owner ? '' : pathKey(owner, el, positionalSigs));
  }
  function pathKey(record, el, positionalSigs) {
    var steps = [];
    for (var e = el; e !== record; e = e.parentElement) {
      steps.unshift(stepOf(e, siblingsAlike(e) > 1 && positionalSigs[signature(e.parentElement) + '>' + signature(e)]));
    }
    return steps.join(' > ');
  }
  function valueOf(f) {
    if (f.take === 'text') return textOf(f.el);
    return collapse(f.attribute === 'href' ? f.el.href : f.el.src);
  }

  function humanise(name) {
    var words = name.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/[-_]+/g, ' ').trim().toLowerCase();
    return words ? words.charAt(0).toUpperCase() + words.slice(1) : '';
  }
  function headerTitle(record, el) {
    var cell = el.closest('td,th');
    if (!cell || !record.contains(cell)) return '';
    var table = cell.closest('table');
    var index = 0;
    for (var c = cell.parentElement.firstElementChild; c && c !== cell; c = c.nextElementSibling)
      index += c.colSpan || 1;
    var rows = table.querySelectorAll('tr');
    for (var i = 0; i < rows.length; ++i) {
      if (!rows[i].querySelector('th')) continue;
      var at = 0;
      for (var h = rows[i].firstElementChild; h; h = h.nextElementSibling) {
        if (at === index) return h.tagName === 'TH' ? textOf(h) : '';
        at += h.colSpan || 1;
      }
      return '';
    }
    return '';
  }
  function labelTitle(record, el) {
    if (el.id) {
      var label = document.querySelector('label[for="' + escapeCss(el.id) + '"]');
      if (label) return textOf(label).replace(/:\s*$/, '');
    }
    for (var e = el; e && e !== record; e = e.parentElement) {
      var prev = e.previousElementSibling;
      if (prev) {
        var t = textOf(prev);
        if (t && t.length <= 30 && (/:\s*$/.test(t) || /^(LABEL|DT|TH)$/.test(prev.tagName) || /label/i.test(prev.className)))
          return t.replace(/\s*:\s*$/, '');
        return '';
      }
    }
    return '';
  }
  // Classes of a theme's layout: where a block stands, not what it holds.
  var LAYOUT_CLASS = /^(col|row|container|wrapper|wrap|span|grid|flex|offset|pull|push|float|clearfix|d|m[tblrxy]?|p[tblrxy]?|w|h|g[xy]?|order|align|justify|section|inner|outer|layout|region|column|columns|pure-u|cell|is|has|small|medium|large)([-_].*|\d*)$/i;
  // Classes that say how a value looks or where it stands, not what it is.
  var LOOK_CLASS = /^(text|value|field|item|content|inner|wrap|wrapper|col|row|cell|link|left|right|center|centre|middle|top|bottom|pre|code|literal|xref|ref|reference|internal|external|small|big|bold|strong|italic|em|muted|light|dark|primary|secondary|block|inline|entry|data|main|body|std|py|sig|docutils|notranslate|highlight|sc|ss|nf|nx|mi|k|n|o|p)$|^(text|font|fw|fs|bg|color|align|float|d|m|p|mt|mb|ml|mr|pt|pb|pl|pr|w|h)-/i;
  function classTitle(record, el) {
    for (var e = el; e && e !== record; e = e.parentElement) {
      var cls = classesOf(e).filter(function (c) { return !LOOK_CLASS.test(c) && c.length > 2; });
      if (cls.length) return humanise(cls[0]);
    }
    return '';
  }
  // A name the page gives the value: microdata or RDFa property, aria-label.
  function namedTitle(record, el, text) {
    for (var e = el; e && e !== record.parentElement; e = e.parentElement) {
      var prop = e.getAttribute('itemprop') || e.getAttribute('property');
      // The address a link's "url" names is not its text.
      if (prop && !(text && /^(url|image|sameas|logo)$/i.test(prop))) return humanise(prop.split(/\s+/)[0].replace(/^.*[:\/#]/, ''));
      if (e === record) break;
    }
    var label = el.getAttribute('aria-label');
    return label && label.length <= 30 && label !== textOf(el) ? label : '';
  }
  // Header blocks before a grid of block cells ("Class", "Description").
  function gridTitle(unit, owner) {
    if (unit.length < 2) return '';
    var at = unit.indexOf(owner), first = unit[0], heads = [];
    for (var s = first.parentElement.firstElementChild; s; s = s.nextElementSibling) {
      if (s.matches && (/(^|[-_ ])(header|head|heading)([-_ ]|$)/i.test(s.className) || s.getAttribute('role') === 'columnheader')) heads.push(s);
    }
    return heads.length === unit.length && at >= 0 ? textOf(heads[at]) : '';
  }
  // The kind of value when nothing names it.
  function kindTitle(values, first, isFirstText) {
    var filled = values.filter(Boolean);
    var share = function (re) { return filled.length && filled.filter(function (v) { return re.test(v); }).length * 5 >= filled.length * 4; };
    if (share(/^[\w.+-]+@[\w-]+(\.[\w-]+)+$/)) return 'E-mail';
    if (share(/^([$€£¥]\s?[\d.,]+|[\d.,]+\s?([$€£¥]|EUR|USD|GBP))$/)) return 'Price';
    if (share(/^(\d{4}-\d\d-\d\d([ T][\d:]+)?|\d{1,2}[./]\d{1,2}[./]\d{2,4}|\d{1,2} [A-Z][a-z]{2,8},? \d{4}|[A-Z][a-z]{2,8} \d{1,2},? \d{4}|\d+ (seconds?|minutes?|hours?|days?|weeks?|months?|years?) ago)$/)) return 'Date';
    if (share(/^[-+]?[\d.,]+\s?(%|[kKMG]i?B?|bytes?)?$/)) return 'Number';
    if (share(/^(https?|ftp):\/\//)) return 'Address';
    var mean = filled.reduce(function (n, v) { return n + v.length; }, 0) / Math.max(filled.length, 1);
    if (isFirstText) return 'Name';
    return mean > 40 ? 'Description' : 'Detail';
  }

  // The extraction's lookup in a record of siblings: the first sibling the
  // selector matches, else the first match inside them in order.
  // `grouped`: the template names siblings "with" the record, so even a
  // record element alone is matched itself first.
  function pick(unit, sel, grouped) {
    if (!sel) return unit[0];
    var i;
    if (unit.length > 1 || grouped) for (i = 0; i < unit.length; ++i) if (unit[i].matches(sel)) return unit[i];
    for (i = 0; i < unit.length; ++i) { var got = unit[i].querySelector(sel); if (got) return got; }
    return null;
  }
  function columnSelector(units, fieldsByRecord, key) {
    var sample = null, owner = null;
    for (var i = 0; i < units.length && !sample; ++i)
      if (fieldsByRecord[i][key]) { sample = fieldsByRecord[i][key].el; owner = ownerIn(units[i], sample); }
    var single = units.every(function (u) { return u.length === 1; });
    // A value only records of another shape give: the record read whole.
    if (!sample || (sample === owner && single)) return '';
    var tries = [];
    if (sample === owner) {
      tries.push(simpleSelector(sample));
      tries.push(sample.tagName.toLowerCase());
      // The second description of a term: "dt + dd + dd".
      var unitOf = units[i - 1], at = unitOf.indexOf(sample);
      if (at > 0) tries.push(unitOf.slice(0, at + 1).map(function (e) { return e.tagName.toLowerCase(); }).join(' + '));
    } else {
      if (classesOf(sample).length) tries.push(simpleSelector(sample));
      var steps = [];
      for (var e = sample; e !== owner; e = e.parentElement) {
        var n = 0, idx = 0;
        for (var s = e.parentElement.firstElementChild; s; s = s.nextElementSibling)
          if (s.tagName === e.tagName) { n++; if (s === e) idx = n; }
        steps.unshift(e.tagName.toLowerCase() + (n > 1 ? ':nth-of-type(' + idx + ')' : ''));
      }
      if (!single) {
        tries.push(owner.tagName.toLowerCase() + ' > ' + steps.join(' > '));
        tries.push(simpleSelector(owner) + ' > ' + steps.join(' > '));
      }
      tries.push(steps.join(' > '));
      tries.push(':scope > ' + steps.join(' > '));
    }
    for (var t = 0; t < tries.length; ++t) {
      var ok = true;
      for (var r = 0; r < units.length && ok; ++r) {
        var want = fieldsByRecord[r][key] ? fieldsByRecord[r][key].el : null;
        var got;
        try { got = pick(units[r], tries[t]); } catch (x) { ok = false; break; }
        if (got !== want) ok = false;
      }
      if (ok) return tries[t];
    }
    return tries[tries.length - 1];
  }

  // `core`: the records of the common shape; the others (headings, separators
  // between them) add no column of their own.
  function columnsOf(units, core) {
    var records = units.map(function (u) { return u[0]; });
    // Which kinds of siblings come in equal numbers wherever they occur: table
    // cells are told apart by position, a list of varying length is one value.
    var counts = {};
    units.forEach(function (unit, ri) {
      if (!core[ri]) return;
      var every = [];
      unit.forEach(function (r) { every = every.concat([r], Array.prototype.slice.call(r.querySelectorAll('*'))); });
      every.forEach(function (p) {
        var local = {};
        for (var c = p.firstElementChild; c; c = c.nextElementSibling) {
          var k = signature(p) + '>' + signature(c);
          local[k] = (local[k] || 0) + 1;
        }
        for (var k2 in local) (counts[k2] = counts[k2] || {})[local[k2]] = true;
      });
    });
    var positional = {};
    for (var k in counts) positional[k] = Object.keys(counts[k]).length === 1;

    var perRecord = units.map(function (unit) {
      var fields = [];
      unit.forEach(function (r) { fields = fields.concat(fieldElements(r)); });
      return fields.map(function (f) {
        return { f: f, key: unitKey(unit, f.el, positional) + '|' + f.take + (f.attribute || '') };
      });
    });
    // A list inside the record: one value for the whole list, in every record.
    var repeated = {};
    perRecord.forEach(function (fields, i) {
      if (!core[i]) return;
      var seen = {};
      fields.forEach(function (x) { if (seen[x.key]) repeated[x.key] = true; seen[x.key] = true; });
    });
    // The keys in column order, as a chain: a key new in a record goes
    // right after the one before it there.
    var chain = { next: null }, nodes = new Map(), fieldsByRecord = [];
    records.forEach(function (r, i) {
      var byKey = {}, order = [];
      perRecord[i].forEach(function (x) {
        var key = x.key, f = x.f;
        if (repeated[key]) {
          if (f.take !== 'text') return;
          var container = f.el.parentElement;
          key = unitKey(units[i], container, positional) + '|text';
          f = { el: container, take: 'text' };
        }
        if (byKey[key]) return;
        byKey[key] = f;
        order.push(key);
      });
      fieldsByRecord.push(byKey);
      if (!core[i]) return;
      // A field missing from the records before goes after its neighbour here.
      var after = chain;
      order.forEach(function (key) {
        var node = nodes.get(key);
        if (!node) {
          node = { key: key, next: after.next };
          after.next = node;
          nodes.set(key, node);
        }
        after = node;
      });
    });
    var keys = [];
    for (var node = chain.next; node; node = node.next) keys.push(node.key);

    var columns = [];
    keys.forEach(function (key) {
      var values = [], present = 0, first = null, coreCount = 0;
      fieldsByRecord.forEach(function (byKey, i) {
        var f = byKey[key];
        values.push(f ? valueOf(f) : '');
        if (!core[i]) return;
        coreCount++;
        if (f) { present++; if (!first) first = f; }
      });
      if (!first) return;
      var distinct = {};
      values.forEach(function (v, i) { if (v && core[i]) distinct[v] = true; });
      var nDistinct = Object.keys(distinct).length;
      if (nDistinct === 0) return;
      // The same in every record, or a label wherever it is: not data.
      if (nDistinct === 1 && coreCount > 1 && (present === coreCount || /:\s*$/.test(Object.keys(distinct)[0]))) return;
      // One picture or one address wherever it is: an icon, a toggle, not data.
      if (nDistinct === 1 && coreCount > 2 && first.take === 'attribute') return;
      if (present < 2 && coreCount > 3) return;
      if (first.take === 'attribute' && first.attribute === 'href' && /^(javascript:|#$)/i.test(first.el.getAttribute('href') || '')) return;
      columns.push({ key: key, field: first, values: values, present: present });
    });
    // Records whose shape is not the common one and give no value in any
    // column are read whole: their text is the record.
    // So are rows of another table of the same list (operators beside
    // functions) that say more than a group heading does: a row of one cell
    // across the table is a heading however long.
    var blankRows = units.filter(function (u, ri) {
      return !hasOwnText(u[0]) && unitText(u).length >= 20 && !(u[0].tagName === 'TR' && u[0].cells.length < 2) &&
             columns.every(function (c) { return !c.values[ri]; });
    });
    var blank = blankRows.length >= 2 || units.some(function (u, ri) {
      return hasOwnText(u[0]) && columns.every(function (c) { return !c.values[ri]; });
    });
    if (blank && columns.length && !columns.some(function (c) { return c.key === '|text'; }))
      columns.unshift({ key: '|text', field: { el: units[0][0], take: 'text' }, values: units.map(unitText), present: units.length });
    var titles = {}, firstText = null;
    columns.forEach(function (c) { if (!firstText && c.field.take === 'text') firstText = c; });
    var textTitle = function (c, owner, el, unit) {
      var t = headerTitle(owner, el) || labelTitle(owner, el) || namedTitle(owner, el, true) || gridTitle(unit, owner);
      if (t) return t;
      // A term with its description: the parts of the record name themselves.
      if (unit.length > 1 && el === owner) return owner.tagName === 'DT' ? 'Term' : owner.tagName === 'DD' ? 'Definition' : '';
      return classTitle(owner, el);
    };
    columns.forEach(function (c) {
      var unit = units.filter(function (u) { return u.some(function (r) { return r.contains(c.field.el); }); })[0];
      c.owner = ownerIn(unit, c.field.el);
      c.unit = unit;
      if (c.field.take === 'text')
        c.title = textTitle(c, c.owner, c.field.el, unit) || kindTitle(c.values, c.field, c === firstText);
    });
    columns.forEach(function (c, i) {
      var owner = c.owner, el = c.field.el, title = c.title || '';
      if (c.field.take === 'attribute' && c.field.attribute === 'src') {
        title = namedTitle(owner, el) || 'Picture';
      } else if (c.field.take === 'attribute') {
        // A link is named after the text it is on, or the text near it.
        var on = columns.filter(function (o) { return o.field.take === 'text' && (o.field.el === el || el.contains(o.field.el) || o.field.el.contains(el)); })[0];
        var base = on ? on.title : '';
        title = namedTitle(owner, el) || (base ? base + ' link' : 'Web address');
      }
      if (!title) title = 'Column ' + (i + 1);
      var unique = title, n = 2;
      while (titles[unique]) unique = title + ' ' + n++;
      titles[unique] = true;
      c.title = unique;
      c.select = columnSelector(units.filter(function (r, ri) { return core[ri]; }),
                                fieldsByRecord.filter(function (f, ri) { return core[ri]; }), c.key);
    });
    // The values as the template reads them, in every record.
    columns.forEach(function (c) {
      c.values = units.map(function (u) {
        if (!c.select && c.field.take === 'text') return unitText(u);
        var el = null;
        try { el = pick(u, c.select); } catch (e) { return ''; }
        return el ? valueOf({ el: el, take: c.field.take, attribute: c.field.attribute }) : '';
      });
    });
    return columns;
  }

  // The fields of the rest of each line, told apart by blanks: as many as
  // most lines have, a date with its time one field. Each is read with a
  // pattern counted from the line's end, where the record's own text (a name
  // with blanks in it) cannot shift it.
  // The kinds of token a line's fields are made of, each with its pattern:
  // dates two ways, a time, a size; any other token is "\S+".
  var LINE_TOKENS = [
    { kind: 'date', pattern: '\\d{1,4}[-/.][A-Za-z]{3}[-/.]\\d{2,4}', test: /^\d{1,4}[-\/.][A-Za-z]{3}[-\/.]\d{2,4}$/ },
    { kind: 'date', pattern: '\\d{1,4}[-/.]\\d{1,2}[-/.]\\d{1,4}', test: /^\d{1,4}[-\/.]\d{1,2}[-\/.]\d{1,4}$/ },
    { kind: 'time', pattern: '\\d{1,2}:\\d\\d(?::\\d\\d)?', test: /^\d{1,2}:\d\d(:\d\d)?$/ },
    { kind: 'size', pattern: '(?:[\\d.,]+[KMGTP]?i?B?|-)', test: /^([\d.,]+[KMGTP]?i?B?|-)$/ }];
  function lineColumns(group, columns) {
    var lines = group.trailing, units = group.units;
    // The record's own text is read from it alone: an empty select reads the whole line.
    var own = group.members[0].tagName.toLowerCase();
    columns.forEach(function (c) { if (!c.select && c.field.take === 'text') c.select = own; });
    var tokens = lines.map(function (t) { return t ? t.split(' ') : []; }), counts = {};
    tokens.forEach(function (t) { if (t.length) counts[t.length] = (counts[t.length] || 0) + 1; });
    var n = 0, most = 0;
    for (var k in counts) if (counts[k] > most) { most = counts[k]; n = +k; }
    if (!n || n > 8 || most * 5 < lines.length * 3) return columns;
    var rows = tokens.filter(function (t) { return t.length === n; });
    // Each token as narrowly as all lines allow: a name with a blank in it
    // ("Parent Directory") is then no date and no size.
    var shapes = [];
    for (var i = 0; i < n; ++i)
      shapes.push(LINE_TOKENS.filter(function (t) { return rows.every(function (r) { return t.test.test(r[i]); }); })[0] ||
                  { kind: '', pattern: '\\S+' });
    // A date and the time after it are one field.
    var fields = [];
    shapes.forEach(function (shape, at) {
      var last = fields[fields.length - 1];
      if (shape.kind === 'time' && last && last.date && last.to === at - 1) last.to = at;
      else fields.push({ from: at, to: at, date: shape.kind === 'date' });
    });
    var titles = columns.map(function (c) { return c.title; });
    fields.forEach(function (f) {
      var pattern = ' (' + shapes.slice(f.from, f.to + 1).map(function (t) { return t.pattern; }).join(' ') + ')' +
                    shapes.slice(f.to + 1).map(function (t) { return ' ' + t.pattern; }).join('') + '$';
      var re = new RegExp(pattern);
      var values = units.map(function (u, at) {
        var m = re.exec(collapse(unitText(u) + ' ' + lines[at]));
        return m ? m[1] : '';
      });
      var distinct = {};
      values.forEach(function (v) { if (v) distinct[v] = true; });
      if (Object.keys(distinct).length < 2) return;
      var title = f.date ? 'Date' : kindTitle(values, { take: 'text' }, false);
      if (f.from === f.to && shapes[f.from].kind === 'size' && (title === 'Number' || title === 'Detail')) title = 'Size';
      var unique = title, m2 = 2;
      while (titles.indexOf(unique) >= 0) unique = title + ' ' + m2++;
      titles.push(unique);
      columns.push({ title: unique, select: '', pattern: pattern, field: { el: group.members[0], take: 'text' }, values: values });
    });
    return columns;
  }

  function termColumns(group) {
    var units = group.units, out = [];
    var add = function (title, select) {
      var values = units.map(function (u) { var el = pick(u, select, true); return el ? valueOf({ el: el, take: 'text' }) : ''; });
      if (values.filter(Boolean).length * 5 < units.length) return;
      out.push({ title: title, select: select, field: { el: pick(units[0], select, true) || units[0][0], take: 'text' }, values: values });
    };
    add('Term', 'dt');
    add('Term 2', 'dt + dt');
    add('Definition', 'dd');
    return out;
  }

  // --- The next page -------------------------------------------------------

  function linkSelector(a) {
    var tries = [];
    if (a.id && !/\d{3,}/.test(a.id)) tries.push('#' + escapeCss(a.id));
    if (classesOf(a).length) tries.push(simpleSelector(a));
    var parent = a.parentElement;
    if (parent && classesOf(parent).length) tries.push(simpleSelector(parent) + ' > ' + a.tagName.toLowerCase());
    ['aria-label', 'title'].forEach(function (name) {
      var v = a.getAttribute(name);
      if (v) tries.push(a.tagName.toLowerCase() + '[' + name + '="' + v.replace(/["\\]/g, '\\$&') + '"]');
    });
    for (var i = 0; i < tries.length; ++i) {
      try { if (document.querySelector(tries[i]) === a && document.querySelectorAll(tries[i]).length === 1) return { selector: tries[i], stable: true }; } catch (e) {}
    }
    return { selector: nthPath(a, null), stable: false };
  }
  function isNextText(text) {
    // "[next]", "(next)", "next:" are the word itself.
    var t = collapse(text).toLowerCase().replace(/[.:!]+$/, '').replace(/^[\[(]\s*(.*?)\s*[\])]$/, '$1');
    if (!t) return false;
    if (NEXT_ARROWS.test(t.replace(/\s+/g, ''))) return true;
    var words = t.replace(/[›»>→⟩❯⇒▶►]+/g, ' ').trim();
    return NEXT_WORDS.indexOf(words) >= 0;
  }
  // An address pattern from a link to page `number`: that number becomes {page}.
  function pagePattern(href, number) {
    var s = String(number);
    var re = new RegExp('([?&/=_-]|page|p|[a-z](?=' + s + '\\.[a-z]+$))' + s + '(?=$|[^0-9])', 'i');
    var m = re.exec(href);
    if (!m) return null;
    var at = m.index + m[1].length;
    return href.slice(0, at) + '{page}' + href.slice(at + s.length);
  }
  function numberedPages(recordsSet) {
    var links = Array.prototype.filter.call(document.querySelectorAll('a[href]'), function (a) {
      return /^\d{1,4}$/.test(textOf(a).trim()) && !recordsSet(a);
    });
    var best = null;
    links.forEach(function (a) {
      // The block: the nearest ancestor holding two or more numbered links.
      for (var b = a.parentElement, depth = 0; b && depth < 3; b = b.parentElement, depth++) {
        var inBlock = links.filter(function (x) { return b.contains(x); });
        if (inBlock.length >= 2) { if (!best || inBlock.length > best.links.length) best = { block: b, links: inBlock }; return; }
      }
    });
    if (!best) return null;
    var current = 1;
    var marked = best.block.querySelector('[aria-current], .current, .active, .selected, strong, em, b, span');
    if (marked && /^\d{1,4}$/.test(textOf(marked))) current = parseInt(textOf(marked), 10);
    var next = best.links.filter(function (a) { return parseInt(textOf(a), 10) === current + 1; })[0];
    if (!next) return { block: best.block, next: null };
    return { block: best.block, next: next, current: current };
  }

  function findNext(recordsSet) {
    var rel = document.querySelector('link[rel~="next" i][href], a[rel~="next" i][href]');
    if (rel) return { rule: { rel: true }, href: rel.href, how: 'rel' };
    var candidates = Array.prototype.filter.call(document.querySelectorAll('a[href]'), function (a) {
      var href = a.getAttribute('href');
      if (!href || /^(javascript:|#)/i.test(href)) return false;
      var named = isNextText(textOf(a)) || isNextText(a.getAttribute('aria-label')) || isNextText(a.getAttribute('title')) ||
             /(^|[-_\s])next([-_\s]|$)/i.test(a.className) ||
             (a.parentElement && /(^|[-_\s])next([-_\s]|$)/i.test(a.parentElement.className) && a.parentElement.tagName === 'LI');
      return named && visible(a) && !recordsSet(a);
    });
    var numbered = numberedPages(recordsSet);
    if (candidates.length) {
      var a = candidates[0], sel = linkSelector(a), text = textOf(a);
      if (sel.stable) return { rule: { link: sel.selector }, href: a.href, how: 'link', text: text };

      var pattern = numbered && numbered.next ? pagePattern(a.href, numbered.current + 1) : pagePattern(a.href, 2);
      if (pattern) return { rule: { pattern: pattern, first: 1 }, href: a.href, how: 'pattern', text: text };
      // A link told by its words alone: its place changes from page to page
      // (a "Prev" link comes before it from page 2 on).
      if (isNextText(text) && !NEXT_ARROWS.test(text.replace(/\s+/g, ''))) {
        var same = Array.prototype.filter.call(document.querySelectorAll('a[href]'), function (x) {
          return textOf(x).toLowerCase() === text.toLowerCase();
        });
        if (same[0] === a) return { rule: { link: 'a[href]', text: text }, href: a.href, how: 'text', text: text };
      }
      return { rule: { link: sel.selector }, href: a.href, how: 'link' };
    }
    if (numbered && numbered.next) {
      var p = pagePattern(numbered.next.href, numbered.current + 1);
      if (p) return { rule: { pattern: p, first: 1 }, href: numbered.next.href, how: 'pattern' };
    }
    return null;
  }

  // --- The answer ----------------------------------------------------------

  function detect() {
    // The engine's page for an address it could not load has lists of its own
    // (what to check, what to try): none of them is the site's.
    if (location.protocol === 'chrome-error:') return { found: false, reason: 'the page did not load' };
    var groups = candidateGroups();
    // The lists of the page, best first: each a proposal of records and columns.
    var proposals = [], fallback = null;
    for (var g = 0; g < groups.length && g < 16 && proposals.length < 5; ++g) {
      var group = groups[g];
      if (proposals.some(function (p) { return overlaps(p.group, group); })) continue;
      var sel = recordSelector(group);
      if (!sel) continue;
      var fits = [];
      consistency(group.members, fits);
      var fit = fits.map(function (f) { return f >= 0.5; });
      if (fit.filter(Boolean).length < 2) fit = fits.map(function () { return true; });
      var cols = columnsOf(group.units, fit);
      if (group.withText) cols = lineColumns(group, cols);
      var proposal = { group: group, selector: sel, core: fit, columns: cols };
      // Terms with long descriptions (a manual's options, with lists and
      // examples in them): the terms and the description, read whole.
      if (cols.length > 20 && group.with && /^DT$/.test(group.members[0].tagName)) proposal.columns = cols = termColumns(group);
      // Dozens of varying fields make a block of the layout, not a record.
      if (cols.length > 20) { if (!fallback) fallback = proposal; continue; }
      proposals.push(proposal);
    }
    if (!proposals.length && fallback) proposals.push(fallback);
    if (!proposals.length)
      return { found: false, reason: groups.length ? 'no selector for the records' : 'no repeated records' };
    var wanted = typeof gleanwellDetectList === 'number' ? gleanwellDetectList : 1;
    var lists = proposals.map(function (p) {
      return { record: p.selector, count: p.group.members.length, columns: Math.max(p.columns.length, 1),
               sample: unitText(p.group.units[0]).slice(0, 80) };
    });
    if (wanted < 1 || wanted > proposals.length)
      return { found: false, lists: lists,
               reason: 'the page has ' + proposals.length + (proposals.length === 1 ? ' list' : ' lists') };
    var seen = typeof gleanwellDetectSeen === 'object' && gleanwellDetectSeen && gleanwellDetectSeen.length ? gleanwellDetectSeen : null;
    var answer = seen ? acrossPages(seen, proposals, proposals[wanted - 1]) : describe(proposals[wanted - 1]);
    answer.list = seen ? 1 : wanted;
    answer.lists = lists;
    // Read by the pages after this one: none without a next page.
    if (answer.nextAddress) answer.present = presentKinds();
    return answer;
  }

  // Two lists that share records or hold one another's.
  function overlaps(a, b) {
    var inA = new Set(a.members);
    return b.members.some(function (m) {
      return inA.has(m) || a.members.some(function (x) { return x.contains(m) || m.contains(x); });
    });
  }

  // How many elements of each kind the page holds, with the kinds of their
  // parent and grandparent: later pages check with it how many elements a
  // selector they propose selects on this page.
  function presentKinds() {
    var out = {}, all = document.body ? document.body.getElementsByTagName('*') : [];
    var sigOf = function (el) {
      return el ? el.tagName.toLowerCase() + classesOf(el).map(function (c) { return '.' + c; }).join('') : '';
    };
    for (var i = 0; i < all.length && i < 200000; ++i) {
      if ((i & 4095) === 0) inTime();
      if (SKIP.test(all[i].tagName)) continue;
      var parent = all[i].parentElement, key = sigOf(all[i]) + ' ' + sigOf(parent) + ' ' + sigOf(parent && parent.parentElement);
      out[key] = (out[key] || 0) + 1;
    }
    return out;
  }
  // How many elements a selector of up to three steps of tags and classes
  // joined by ">" ("dl.py", "tbody > tr") selects on a page described by
  // presentKinds(); -1 when it cannot be told.
  function countOn(present, selector) {
    if (!present) return -1;
    var steps = selector.split(/\s*>\s*/).reverse();
    if (steps.length > 3) return -1;
    var wants = [];
    for (var i = 0; i < steps.length; ++i) {
      var m = /^([a-z][a-z0-9]*)((?:\.[A-Za-z_][\w-]*)*)$/.exec(steps[i]);
      if (!m) return -1;
      wants.push({ tag: m[1], classes: m[2] ? m[2].slice(1).split('.') : [] });
    }
    var n = 0;
    for (var key in present) {
      var sigs = key.split(' ');
      var fits = wants.every(function (w, at) {
        var parts = (sigs[at] || '').split('.');
        return parts[0] === w.tag && w.classes.every(function (c) { return parts.indexOf(c, 1) > 0; });
      });
      if (fits) n += present[key];
    }
    return n;
  }
  function lastCompound(selector) {
    var parts = selector.split(/\s*[> ]\s*/);
    return parts[parts.length - 1];
  }

  // The answer for one proposal on this page.
  function describe(p) {
    var units = p.group.units, columns = p.columns;
    var recordsSet = function (el) { return units.some(function (u) { return u.some(function (r) { return r.contains(el); }); }); };
    if (!columns.length) {
      // Records with one value each: the record's own text.
      columns = [{ title: 'Entry', select: '', field: { take: 'text' }, values: units.map(unitText) }];
    }
    var detail = null;
    var linkColumns = columns.filter(function (c) {
      return c.field.take === 'attribute' && c.field.attribute === 'href' && !/^(mailto|tel):/i.test(c.field.el.getAttribute('href') || '');
    });
    if (linkColumns.length) {
      var inHeading = linkColumns.filter(function (c) { return c.field.el.closest('h1,h2,h3,h4,h5,h6') || c.field.el.querySelector('h1,h2,h3,h4,h5,h6'); });
      detail = (inHeading[0] || linkColumns[0]).select;
    }
    var next = findNext(recordsSet);
    var common = classesOf(p.group.members[0]).filter(function (c) {
      return p.group.members.every(function (x) { return x.classList.contains(c); });
    });
    return {
      found: true,
      record: p.selector,
      with: p.group.with || '',
      withText: !!p.group.withText,
      candidates: p.group.selectors || [p.selector],
      kind: { tag: p.group.members[0].tagName.toLowerCase(), classes: common },
      count: units.length,
      columns: columns.map(function (c) {
        var out = { title: c.title, select: c.select, take: c.field.take };
        if (c.field.take === 'attribute') out.attribute = c.field.attribute;
        if (c.pattern) out.pattern = c.pattern;
        return out;
      }),
      records: units.map(function (r, i) { return columns.map(function (c) { return c.values[i]; }); }),
      next: next ? next.rule : null,
      nextAddress: next ? next.href : '',
      nextText: next ? next.text || '' : '',
      detail: detail,
      checked: [units.length],
      holds: true
    };
  }

  // The proposal for the site: the one of the pages seen before (`seen`, their
  // answers, the last one the proposal so far) kept where it still holds here,
  // made less specific or widened by this page's own list where it does not.
  function acrossPages(seen, proposals, own) {
    var before = seen[seen.length - 1];
    var mine = describe(own);
    var listOf = function (selector) {
      try { return Array.prototype.slice.call(document.querySelectorAll(selector)); } catch (e) { return []; }
    };
    var isList = function (els) {
      return els.length > 0 && proposals.some(function (p) {
        return p.group.members.length === els.length && p.group.members.every(function (m, i) { return m === els[i]; });
      });
    };
    var out = null;
    // 1. A selector that held on every page before and selects one of this page's lists.
    var still = (before.candidates || [before.record]).filter(function (c) { return isList(listOf(c)); });
    if (still.length) {
      var els = listOf(still[0]);
      var p = proposals.filter(function (x) { return x.group.members[0] === els[0]; })[0];
      out = describe(p);
      out.record = still[0];
      out.candidates = still;
      out.with = before.with || out.with;
      out.withText = !!(before.withText || out.withText);
      out.columns = mergeColumns(before.columns, out.columns);
    }
    // 2. A selector of this page's list, or the records' kind with fewer
    // classes, that selects as many elements on every page before as they had
    // records.
    if (!out) {
      var tries = (mine.candidates || [mine.record]).slice();
      if (before.kind && before.kind.tag === mine.kind.tag) {
        var shared = before.kind.classes.filter(function (c) { return mine.kind.classes.indexOf(c) >= 0; });
        tries.push(mine.kind.tag + shared.map(function (c) { return '.' + escapeCss(c); }).join(''));
      }
      var general = tries.filter(function (t) {
        return selectsExactly(t, own.group.members) && seen.every(function (a) {
          var had = a.checked ? a.checked[a.checked.length - 1] : a.count;
          return had > 0 && countOn(a.present, t) === had;
        });
      })[0];
      if (general) {
        out = mine;
        out.record = general;
        out.candidates = [general];
        out.with = before.with || mine.with;
        out.withText = !!(before.withText || mine.withText);
        out.columns = mergeColumns(before.columns, mine.columns);
      }
    }
    // 3. Both kinds: the selector before, or this page's.
    if (!out) {
      // This page's kind of record is new: the pages before have none of it,
      // or a few beside many records of their own (ten times as many on the
      // page the user chose, four on the pages after it). Of this page's
      // selectors, one that selects nothing there comes first.
      var strayBefore = function (t) {
        var most = 0;
        var fits = seen.every(function (a, at) {
          var had = a.checked ? a.checked[a.checked.length - 1] : a.count;
          var n = countOn(a.present, t);
          if (n < 0) n = countOn(a.present, lastCompound(t));
          most = Math.max(most, n * (at === 0 ? 10 : 4) > had ? Infinity : n);
          return n >= 0;
        });
        return fits ? most : Infinity;
      };
      var added = (mine.candidates || [mine.record]).map(function (t) { return { t: t, stray: strayBefore(t) }; })
        .filter(function (x) { return x.stray !== Infinity; })
        .sort(function (a, b) { return a.stray - b.stray; })[0];
      var absentBefore = !!added;
      // The records of the pages before may stand here too, apart from this
      // page's list (a constant documented beside a table): both are taken.
      var beforeHere = listOf(before.record);
      var apart = beforeHere.every(function (el) {
        return !own.group.members.some(function (m) { return m === el || m.contains(el) || el.contains(m); });
      });
      if (absentBefore && apart) {
        out = mine;
        out.record = before.record + ', ' + added.t;
        out.candidates = [out.record];
        out.kind = mine.kind;
        out.with = [before.with, mine.with].filter(Boolean).filter(function (w, i, a) { return a.indexOf(w) === i; }).join(', ');
        out.withText = !!(before.withText || mine.withText);
        out.columns = mergeColumns(before.columns, mine.columns);
        out.count = listOf(out.record).length;
        out.widened = true;
      }
    }
    if (!out) {
      // Nothing holds here: the proposal stays, and says so.
      out = JSON.parse(JSON.stringify(before));
      var here = listOf(before.record);
      out.count = here.length;
      // This page's list among what the proposal selects here (one kind of a
      // union): its columns join the others.
      var selected = new Set(here);
      if (own.group.members.every(function (m) { return selected.has(m); }))
        out.columns = mergeColumns(before.columns, mine.columns);
      out.nextAddress = mine.nextAddress;
      out.records = [];
    }
    // The next rule of the first page, kept while it leads where this page's next link leads.
    if (before.next && JSON.stringify(before.next) !== JSON.stringify(mine.next) && !holdsNext(before.next, mine.nextAddress))
      out.next = mine.next && holdsNext(mine.next, mine.nextAddress) && mine.next.text ? mine.next : before.next;
    else out.next = before.next || mine.next;
    out.checked = (before.checked || []).concat([out.count]);
    out.holds = out.checked.every(function (n) { return n > 0; });
    return out;
  }
  function holdsNext(rule, address) {
    if (!rule || !address) return false;
    if (rule.rel) {
      var rel = document.querySelector('link[rel~="next" i][href], a[rel~="next" i][href]');
      return !!rel && rel.href === address;
    }
    if (rule.link) {
      var found = null;
      try {
        Array.prototype.some.call(document.querySelectorAll(rule.link), function (a) {
          if (rule.text && collapse(a.innerText || a.textContent).toLowerCase() !== rule.text.toLowerCase()) return false;
          found = a;
          return true;
        });
      } catch (e) { return false; }
      return !!found && found.href === address;
    }
    return true;
  }
  // Columns of the pages before, then those this page adds.
  function mergeColumns(before, mine) {
    var out = before.slice(), key = function (c) { return c.select + '|' + c.take + '|' + (c.attribute || '') + '|' + (c.pattern || ''); };
    var have = out.map(key), titles = out.map(function (c) { return c.title; });
    mine.forEach(function (c) {
      if (have.indexOf(key(c)) >= 0) return;
      var title = c.title, n = 2;
      while (titles.indexOf(title) >= 0) title = c.title + ' ' + n++;
      titles.push(title);
      out.push({ title: title, select: c.select, take: c.take, attribute: c.attribute, pattern: c.pattern });
    });
    return out;
  }

  // Sections a page leaves unrendered until scrolled to (content-visibility)
  // have no size or text to read: rendered for the detection, then left as
  // they were. A page whose style sheets say nothing of it is left alone: the
  // rule alone would lay the whole page out anew.
  function mayHideContent() {
    if (document.querySelector('[style*="content-visibility"]')) return true;
    var said = false;
    var look = function (rules) {
      for (var i = 0; i < rules.length && !said; ++i) {
        if (rules[i].cssRules) look(rules[i].cssRules);
        else if ((rules[i].cssText || '').indexOf('content-visibility') >= 0) said = true;
      }
    };
    for (var s = 0; s < document.styleSheets.length && !said; ++s) {
      var rules;
      // A sheet from another origin cannot be read: it may say so.
      try { rules = document.styleSheets[s].cssRules; } catch (e) { return true; }
      if (rules) look(rules);
    }
    return said;
  }
  var rendered = document.createElement('style');
  if (mayHideContent()) {
    rendered.textContent = '* { content-visibility: visible !important; }';
    (document.head || document.documentElement).appendChild(rendered);
  }
  try {
    return JSON.stringify(detect());
  } catch (e) {
    if (e !== STOP) throw e;
    rendered.remove();
    return JSON.stringify({ found: false, stopped: true, elements: document.getElementsByTagName('*').length,
                            seconds: Math.round((Date.now() - started) / 1000) });
  } finally {
    rendered.remove();
  }
})()
