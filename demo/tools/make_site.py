#!/usr/bin/python3
"""Writes the demo listing site into demo/site: five result pages of ten
invented businesses each, and one detail page per business. Run it again
after changing the list below; the output is committed.

    make_site.py [--pages N] [--out DIR]

With --pages, a longer site of the same markup for benchmarks: the list is
reused with numbered branches so that every listing stays distinct."""

import argparse
import html
import os
import re
import shutil

# name, category, street, city, state, zip, phone, e-mail, since, blurb
BUSINESSES = [
    ("Harbor Light Bakery", "Bakery", "118 Wharf Street", "Portland", "ME", "04101", "(207) 555-0114", "hello@harborlightbakery.example", 1998, "Sourdough, morning buns and wedding cakes baked before sunrise."),
    ("Copper Kettle Coffee", "Coffee Shop", "2210 Alberta Avenue", "Portland", "OR", "97211", "(503) 555-0162", "brew@copperkettle.example", 2011, "Small-batch roasts and a quiet back room for working."),
    ("Redstone Plumbing & Heating", "Plumbing", "45 Quarry Road", "Boulder", "CO", "80302", "(303) 555-0127", "service@redstoneplumbing.example", 1987, "Boilers, water heaters and emergency repairs around the clock."),
    ("Maple Grove Family Dental", "Dentist", "760 Maple Grove Drive", "Madison", "WI", "53719", "(608) 555-0183", "appointments@maplegrovedental.example", 2003, "Gentle care for children and adults, evening hours on Thursdays."),
    ("Tall Pines Hardware", "Hardware Store", "9 Depot Square", "Bend", "OR", "97701", "(541) 555-0131", "counter@tallpineshardware.example", 1976, "Keys cut, paint mixed, and advice given freely since the seventies."),
    ("Bluebonnet Florist", "Florist", "3301 South Congress Avenue", "Austin", "TX", "78704", "(512) 555-0148", "orders@bluebonnetflorist.example", 2008, "Seasonal bouquets and same-day delivery across town."),
    ("Keystone Auto Repair", "Auto Repair", "1580 Liberty Avenue", "Pittsburgh", "PA", "15222", "(412) 555-0175", "shop@keystoneauto.example", 1994, "Brakes, alignments and state inspections while you wait."),
    ("Lantern Books", "Bookstore", "27 College Street", "Burlington", "VT", "05401", "(802) 555-0109", "readers@lanternbooks.example", 2015, "New and used books, author readings every other Friday."),
    ("Prairie Paws Veterinary Clinic", "Veterinarian", "4420 O Street", "Lincoln", "NE", "68510", "(402) 555-0156", "frontdesk@prairiepaws.example", 2001, "Companion animal care, dentistry and boarding."),
    ("Silver Creek Accounting", "Accountant", "600 Main Street, Suite 210", "Boise", "ID", "83702", "(208) 555-0138", "info@silvercreekcpa.example", 1990, "Tax preparation and bookkeeping for families and small firms."),
    ("Magnolia Tailoring", "Tailor", "812 Royal Street", "New Orleans", "LA", "70116", "(504) 555-0191", "fittings@magnoliatailoring.example", 1982, "Alterations, bespoke suits and bridal fittings."),
    ("Desert Bloom Landscaping", "Landscaping", "2905 East Indian School Road", "Phoenix", "AZ", "85016", "(602) 555-0122", "design@desertbloomyards.example", 2006, "Water-wise gardens, irrigation and yard care."),
    ("Ironclad Locksmiths", "Locksmith", "71 Canal Street", "Providence", "RI", "02903", "(401) 555-0167", "help@ironcladlocks.example", 1999, "Lockouts, rekeying and safe opening, day or night."),
    ("Gull Island Seafood Market", "Fish Market", "15 Pier Road", "Charleston", "SC", "29401", "(843) 555-0143", "catch@gullislandseafood.example", 1985, "Local shrimp, oysters and the day's catch on ice."),
    ("Summit Print & Copy", "Printing", "340 West 200 South", "Salt Lake City", "UT", "84101", "(801) 555-0179", "jobs@summitprint.example", 2009, "Business cards, banners and large-format prints overnight."),
    ("Cedar Hollow Pet Grooming", "Pet Grooming", "58 Hollow Lane", "Asheville", "NC", "28801", "(828) 555-0115", "groom@cedarhollowpets.example", 2014, "Baths, trims and nail care for dogs and cats of every size."),
    ("Beacon Hill Law Office", "Attorney", "1 Beacon Street, Floor 4", "Boston", "MA", "02108", "(617) 555-0150", "counsel@beaconhilllaw.example", 1979, "Estate planning, real estate closings and small business law."),
    ("Riverbend Yoga Studio", "Yoga Studio", "1204 River Road", "Richmond", "VA", "23226", "(804) 555-0186", "namaste@riverbendyoga.example", 2012, "Morning flow, prenatal and restorative classes."),
    ("Golden Gate Shoe Repair", "Shoe Repair", "455 Clement Street", "San Francisco", "CA", "94118", "(415) 555-0128", "soles@goldengateshoes.example", 1968, "Resoling, stretching and leather care done by hand."),
    ("Northstar Heating & Air", "HVAC", "8800 Lyndale Avenue South", "Bloomington", "MN", "55420", "(952) 555-0161", "dispatch@northstarhvac.example", 1992, "Furnace tune-ups and air conditioning installs."),
    ("Sweetwater Ice Cream Parlor", "Ice Cream", "230 Front Street", "Marietta", "OH", "45750", "(740) 555-0134", "scoops@sweetwatericecream.example", 1956, "Hand-dipped ice cream and malts in a restored soda fountain."),
    ("Evergreen Family Pharmacy", "Pharmacy", "1717 Pacific Avenue", "Tacoma", "WA", "98402", "(253) 555-0172", "pharmacist@evergreenrx.example", 1988, "Prescriptions, vaccines and free local delivery."),
    ("Old Mill Antiques", "Antiques", "3 Mill Street", "Lambertville", "NJ", "08530", "(609) 555-0119", "finds@oldmillantiques.example", 1973, "Three floors of furniture, lighting and curiosities."),
    ("Bayou Brothers Catering", "Caterer", "5120 Government Street", "Baton Rouge", "LA", "70806", "(225) 555-0144", "events@bayoubrothers.example", 2004, "Crawfish boils, weddings and office lunches."),
    ("Granite State Roofing", "Roofing", "92 Elm Street", "Manchester", "NH", "03101", "(603) 555-0187", "estimates@granitestateroofing.example", 1995, "Shingle, slate and metal roofs with a ten-year warranty."),
    ("Lone Oak Veterinary Hospital", "Veterinarian", "6010 Lone Oak Road", "Nashville", "TN", "37205", "(615) 555-0153", "care@loneoakvet.example", 1997, "Surgery, urgent care and senior pet wellness."),
    ("Sunset Cycle Works", "Bicycle Shop", "1429 Abbot Kinney Boulevard", "Venice", "CA", "90291", "(310) 555-0125", "tuneups@sunsetcycleworks.example", 2010, "Repairs, rentals and custom builds by the beach."),
    ("Willow Creek Dry Cleaners", "Dry Cleaner", "2650 Willow Creek Road", "Prescott", "AZ", "86301", "(928) 555-0168", "press@willowcreekcleaners.example", 1983, "Same-day pressing and gentle care for delicate fabrics."),
    ("Hearthstone Pizza Co.", "Restaurant", "410 East Grand River Avenue", "Lansing", "MI", "48906", "(517) 555-0137", "slices@hearthstonepizza.example", 2007, "Wood-fired pies and local craft sodas."),
    ("Clearwater Family Chiropractic", "Chiropractor", "1501 Gulf to Bay Boulevard", "Clearwater", "FL", "33755", "(727) 555-0192", "adjust@clearwaterchiro.example", 2000, "Back pain relief, sports injuries and massage."),
    ("Big Sky Outfitters", "Outdoor Gear", "35 West Main Street", "Bozeman", "MT", "59715", "(406) 555-0110", "trail@bigskyoutfitters.example", 1989, "Fly-fishing gear, rentals and guided trips."),
    ("Cornerstone Insurance Agency", "Insurance", "222 North Washington Street", "Rockville", "MD", "20850", "(301) 555-0174", "quotes@cornerstoneins.example", 1981, "Home, auto and business policies from a local agent."),
    ("Juniper Hill Winery", "Winery", "7800 Juniper Hill Road", "Paso Robles", "CA", "93446", "(805) 555-0146", "tasting@juniperhillwine.example", 2002, "Estate-grown reds and a tasting room with a view."),
    ("Tidewater Marine Supply", "Marine Supply", "101 Harbor Drive", "Annapolis", "MD", "21403", "(410) 555-0189", "dock@tidewatermarine.example", 1978, "Rigging, paint and electronics for sail and power boats."),
    ("Frontier Music Lessons", "Music School", "915 Central Avenue NW", "Albuquerque", "NM", "87102", "(505) 555-0130", "lessons@frontiermusic.example", 2013, "Guitar, piano and fiddle lessons for every age."),
    ("Oakridge Appliance Repair", "Appliance Repair", "4700 Oakridge Road", "Orlando", "FL", "32808", "(407) 555-0165", "fixit@oakridgeappliance.example", 1996, "Washers, dryers and refrigerators repaired in-home."),
    ("Hilltop Optometry", "Optometrist", "2020 Hilltop Avenue", "Louisville", "KY", "40205", "(502) 555-0118", "eyes@hilltopoptometry.example", 2005, "Eye exams, contact lenses and a wide frame gallery."),
    ("Meadowlark Bed & Breakfast", "Bed & Breakfast", "66 Meadowlark Lane", "Fredericksburg", "TX", "78624", "(830) 555-0159", "stay@meadowlarkbnb.example", 2016, "Five quiet rooms and a hearty Hill Country breakfast."),
    ("Riverside Glass & Mirror", "Glass Shop", "1330 Riverside Avenue", "Spokane", "WA", "99201", "(509) 555-0141", "cut@riversideglass.example", 1984, "Windows, shower doors and custom mirrors."),
    ("Patriot Moving & Storage", "Movers", "5000 Patriot Boulevard", "Columbia", "SC", "29209", "(803) 555-0177", "move@patriotmoving.example", 1991, "Local and long-distance moves with climate-controlled storage."),
    ("Twin Rivers Taxidermy", "Taxidermy", "18 River Street", "Wheeling", "WV", "26003", "(304) 555-0123", "mounts@twinriverstaxidermy.example", 1980, "Fish and game mounts with careful, lifelike detail."),
    ("Aspen Leaf Day Spa", "Day Spa", "570 East Durant Avenue", "Aspen", "CO", "81611", "(970) 555-0170", "relax@aspenleafspa.example", 2010, "Massage, facials and a eucalyptus steam room."),
    ("Pioneer Feed & Seed", "Farm Supply", "2 Railroad Avenue", "Ames", "IA", "50010", "(515) 555-0135", "barn@pioneerfeed.example", 1962, "Livestock feed, garden seed and fencing supplies."),
    ("Coral Reef Dive Center", "Dive Shop", "99 Overseas Highway", "Key Largo", "FL", "33037", "(305) 555-0184", "dive@coralreefdive.example", 1993, "Certification courses and daily reef trips."),
    ("Stonewall Masonry", "Masonry", "1419 Stonewall Avenue", "Lexington", "VA", "24450", "(540) 555-0112", "stone@stonewallmasonry.example", 1986, "Chimneys, patios and historic brick restoration."),
    ("Lakeshore Music & Sound", "Music Store", "3500 North Lakeshore Drive", "Chicago", "IL", "60657", "(773) 555-0163", "gear@lakeshoremusic.example", 1999, "Guitars, amplifiers and repairs on the north side."),
    ("Sagebrush Saddlery", "Saddlery", "120 Stockyards Boulevard", "Cheyenne", "WY", "82001", "(307) 555-0145", "tack@sagebrushsaddlery.example", 1971, "Hand-tooled saddles, tack and boot repair."),
    ("Cypress Point Realty", "Real Estate", "801 Cypress Point Drive", "Savannah", "GA", "31401", "(912) 555-0178", "homes@cypresspointrealty.example", 2006, "Historic homes and waterfront property in the low country."),
    ("Harvest Moon Farm Stand", "Farm Stand", "4100 County Road 9", "Ithaca", "NY", "14850", "(607) 555-0126", "produce@harvestmoonfarm.example", 2009, "Sweet corn, berries and pies from June through October."),
]

PAGES = 5
PER_PAGE = 10
# The business that turns up again at the top of the next page, as real
# directories do when their sort order shifts between requests.
REPEATED = 9

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(os.path.dirname(HERE), "site")


def slug(name):
    return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


def page_file(n):
    return f"results-{n}.html"


def esc(text):
    return html.escape(text, quote=True)


HEADER = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title}</title>
<link rel="stylesheet" href="{root}style.css">
</head>
<body{body_attr}>
<header class="top">
  <div class="wrap">
    <a class="brand" href="{root}results-1.html"><span class="mark">M</span> Main Street Pages</a>
    <span class="tagline">The local business directory</span>
  </div>
</header>
<main class="wrap">
"""

FOOTER = """</main>
<footer class="bottom">
  <div class="wrap">Main Street Pages is a demonstration directory. Every business, address,
  telephone number and e-mail address on this site is invented.</div>
</footer>
</body>
</html>
"""


def listing_markup(index, biz):
    name, category, street, city, state, zipcode, phone = biz[:7]
    s = slug(name)
    return f"""  <article class="listing" data-id="{s}">
    <div class="rank">{index}</div>
    <div class="body">
      <h2 class="name"><a href="listing/{s}.html">{esc(name)}</a></h2>
      <div class="category">{esc(category)}</div>
      <div class="adr"><span class="street">{esc(street)}</span>, <span class="city">{esc(city)}</span>, <span class="state">{state}</span> <span class="zip">{zipcode}</span></div>
    </div>
    <div class="contact">
      <div class="phone">{phone}</div>
      <a class="more" href="listing/{s}.html">Details &amp; e-mail</a>
    </div>
  </article>
"""


def pager_markup(n):
    parts = ['<nav class="pager">']
    if n > 1:
        parts.append(f'<a class="prev" rel="prev" href="{page_file(n - 1)}">&lsaquo; Previous</a>')
    for k in range(1, PAGES + 1):
        if k == n:
            parts.append(f'<span class="current">{k}</span>')
        else:
            parts.append(f'<a href="{page_file(k)}">{k}</a>')
    if n < PAGES:
        parts.append(f'<a class="next" rel="next" href="{page_file(n + 1)}">Next page &rsaquo;</a>')
    parts.append("</nav>")
    return "\n  ".join(parts) + "\n"


def businesses_for(pages):
    """The list, grown by numbered branches of its entries when the pages need more."""
    needed = pages * PER_PAGE - (1 if pages > 1 else 0)
    out = list(BUSINESSES[:needed])
    for i in range(len(out), needed):
        branch = i // len(BUSINESSES) + 1
        name, category, street, city, state, zipcode, phone, email, since, blurb = BUSINESSES[i % len(BUSINESSES)]
        user, domain = email.split("@")
        out.append((f"{name} Branch {branch}", category, street, city, state, zipcode,
                    f"{phone[:-4]}{(int(phone[-4:]) + branch * 100) % 10000:04d}",
                    f"{user}{branch}@{domain}", since, blurb))
    return out


def result_pages(count):
    order = list(range(count))
    pages = []
    taken = 0
    for n in range(1, PAGES + 1):
        if n == 2:
            entries = [REPEATED] + order[taken:taken + PER_PAGE - 1]
            taken += PER_PAGE - 1
        else:
            entries = order[taken:taken + PER_PAGE]
            taken += PER_PAGE
        pages.append(entries)
    assert taken == count
    return pages


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    global PAGES, SITE, BUSINESSES
    parser = argparse.ArgumentParser(description="Writes the demo listing site.")
    parser.add_argument("--pages", type=int, default=PAGES, help="result pages (default %(default)s)")
    parser.add_argument("--out", default=SITE, help="folder to write into (default demo/site)")
    args = parser.parse_args()
    if args.pages < 1:
        parser.error("--pages must be at least 1")
    out_dir = os.path.abspath(args.out)
    if out_dir != SITE:
        os.makedirs(out_dir, exist_ok=True)
        shutil.copyfile(os.path.join(SITE, "style.css"), os.path.join(out_dir, "style.css"))
    PAGES, SITE = args.pages, out_dir
    BUSINESSES = businesses_for(PAGES)
    pages = result_pages(len(BUSINESSES))
    total = sum(len(p) for p in pages)
    for n, entries in enumerate(pages, start=1):
        first = (n - 1) * PER_PAGE + 1
        out = HEADER.format(title=f"Businesses in the United States - page {n} of {PAGES} - Main Street Pages",
                            root="", body_attr="")
        out += f"""  <form class="search" action="results-1.html">
    <input type="text" name="what" value="All businesses" aria-label="What">
    <input type="text" name="where" value="United States" aria-label="Where">
    <button type="submit">Search</button>
  </form>
  <h1>Businesses in the United States</h1>
  <p class="summary">Results {first}&ndash;{first + len(entries) - 1} of {total} &middot; page {n} of {PAGES}</p>
  <section class="results">
"""
        for i, b in enumerate(entries):
            out += listing_markup(first + i, BUSINESSES[b])
        out += "  </section>\n  " + pager_markup(n) + FOOTER
        write(os.path.join(SITE, page_file(n)), out)

    for biz in BUSINESSES:
        name, category, street, city, state, zipcode, phone, email, since, blurb = biz
        s = slug(name)
        out = HEADER.format(title=f"{esc(name)} - {esc(city)}, {state} - Main Street Pages", root="../",
                            body_attr=f' data-listing="{s}"')
        out += f"""  <p class="crumbs"><a href="../results-1.html">All businesses</a> &rsaquo; {esc(category)}</p>
  <article class="detail">
    <h1 class="name">{esc(name)}</h1>
    <div class="category">{esc(category)} &middot; in business since {since}</div>
    <p class="blurb">{esc(blurb)}</p>
    <dl class="facts">
      <dt>Address</dt><dd class="adr"><span class="street">{esc(street)}</span><br><span class="city">{esc(city)}</span>, <span class="state">{state}</span> <span class="zip">{zipcode}</span></dd>
      <dt>Telephone</dt><dd class="phone">{phone}</dd>
      <dt>E-mail</dt><dd><a class="email" href="mailto:{email}">{email}</a></dd>
      <dt>Hours</dt><dd>Mon&ndash;Fri 8:00&ndash;18:00, Sat 9:00&ndash;14:00</dd>
    </dl>
  </article>
"""
        out += FOOTER
        write(os.path.join(SITE, "listing", s + ".html"), out)


if __name__ == "__main__":
    main()
