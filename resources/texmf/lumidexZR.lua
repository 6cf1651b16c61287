-- Helpers of lumidexZR.sty: the choice of the icon (the statement helpers are in lumidexZR-enonces.lua).
lumidexZR = lumidexZR or {}

local image_extensions = { png = true, jpg = true, jpeg = true, pdf = true }

-- The package's own icon, as a full path when kpathsea finds it.
function lumidexZR.default_icon()
  return kpse.find_file("lumidexZR-icon.png", "tex") or "lumidexZR-icon.png"
end

local function list_images(folder)
  local found = {}
  if folder == nil or folder == "" then
    return found
  end
  local attributes = lfs.attributes(folder)
  if attributes == nil or attributes.mode ~= "directory" then
    return found
  end
  local ok = pcall(function()
    for name in lfs.dir(folder) do
      local ext = name:match("%.([^%.]+)$")
      if ext and image_extensions[ext:lower()] then
        local full = folder:gsub("/+$", "") .. "/" .. name
        local a = lfs.attributes(full)
        if a and a.mode == "file" then
          found[#found + 1] = full
        end
      end
    end
  end)
  if not ok then
    return {}
  end
  table.sort(found)
  return found
end

-- Defines \myiconpath: a random picture of the icon folder, else the package's icon.
function lumidexZR.random_icon(folder)
  local images = list_images(folder)
  local chosen
  if #images > 0 then
    chosen = images[math.random(#images)]
  else
    chosen = lumidexZR.default_icon()
  end
  tex.sprint("\\gdef\\myiconpath{")
  tex.sprint(-2, chosen)
  tex.sprint("}")
end

-- Writes the package's icon path as characters of category "other" (a default image path).
function lumidexZR.print_default_icon()
  tex.sprint(-2, lumidexZR.default_icon())
end
