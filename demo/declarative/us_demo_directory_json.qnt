{
  "gleanwell": 1,
  "name": "US-Demo-JSON",
  "author": "Gleanwell Samples",
  "version": "1.0",
  "start": "demo/site/results-1.html",
  "record": "article.listing",
  "columns": [
    { "title": "Business", "select": ".name", "width": 200 },
    { "title": "Category", "select": ".category", "width": 130 },
    { "title": "Street", "select": ".street", "width": 200 },
    { "title": "City", "select": ".city", "width": 120, "key": true },
    { "title": "State", "select": ".state", "width": 50 },
    { "title": "ZIP", "select": ".zip", "width": 60 },
    { "title": "Phone", "select": ".phone", "width": 120, "key": true }
  ],
  "next": { "rel": true },
  "detail": { "link": "h2.name a", "emails": true }
}
